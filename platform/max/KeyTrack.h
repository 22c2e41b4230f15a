#pragma once
// A key track: values keyed by time, kept in increasing time, interpolated between keys and
// held outside them, with the interval over which a value holds. Node transforms, node
// visibility and animated parameters keep their keys in one.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "MaxTypes.h"

namespace host {

// Interactively, the first key set away from frame 0 also keys the value before it at frame 0.
// While one of these lives on a thread, keys are taken as given (a scene file's keys): the
// first key alone, its value held before it.
class KeysAsGiven {
public:
    KeysAsGiven();
    ~KeysAsGiven();
    KeysAsGiven(const KeysAsGiven&) = delete;
    KeysAsGiven& operator=(const KeysAsGiven&) = delete;
};
// Whether a first key away from frame 0 also keys frame 0 (no KeysAsGiven on this thread).
bool autoKeyAtZero();

// With holdsRuns a value that several keys in a row share holds over all of them (its mix of
// two equal values must be that value): V is then a plain value without padding, two keys
// holding the same value when their bytes are equal. Without, each key's value holds at its
// time only and V is any copyable value (a deforming mesh's vertex positions).
template <class V, bool holdsRuns = true>
class KeyTrack {
    static_assert(!holdsRuns || std::is_trivially_copyable_v<V>);

public:
    struct Key {
        TimeValue t;
        V v;
    };

    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    const std::vector<Key>& keys() const { return keys_; }
    TimeValue time(size_t i) const { return keys_.at(i).t; }
    void clear() { keys_.clear(); }

    // The key at t: replaced when there is one, else inserted in time order.
    void set(TimeValue t, const V& v) {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), t, [](const Key& k, TimeValue x) { return k.t < x; });
        if (it != keys_.end() && it->t == t) {
            it->v = v;
        } else {
            keys_.insert(it, Key {t, v});
        }
    }

    // A key set as the animate switch sets it on a track whose value was `before`: the first key
    // away from frame 0 keys `before` at frame 0 too, unless keys are taken as given.
    void setAnimated(TimeValue t, const V& v, const V& before) {
        if (keys_.empty() && t != 0 && autoKeyAtZero()) {
            keys_.push_back(Key {0, before});
        }
        set(t, v);
    }

    // Keys as read from a file; false (and the track unchanged) unless their times increase.
    bool assign(std::vector<Key> keys) {
        for (size_t i = 1; i < keys.size(); ++i) {
            if (keys[i].t <= keys[i - 1].t) {
                return false;
            }
        }
        keys_ = std::move(keys);
        return true;
    }

    // Changes every key's value in place (times stay).
    template <class F>
    void eachValue(F&& change) {
        for (Key& k : keys_) {
            change(k.v);
        }
    }

    // The keys around t on a track with keys. b is null where a's value holds at t: before the
    // first key, after the last one, on a run of equal keys and on a track of one key. Otherwise
    // a is the key at or before t, b the one after it and u the weight of b (0 at a's time).
    // valid is the interval over which the value at t holds.
    struct Bracket {
        const Key* a;
        const Key* b;
        float u;
        Interval valid;
    };
    Bracket bracket(TimeValue t) const {
        const size_t n = keys_.size();
        if (n == 1) {
            return {&keys_[0], nullptr, 0.0f, FOREVER};
        }
        if (t <= keys_.front().t) {
            return {&keys_.front(), nullptr, 0.0f, Interval(TIME_NegInfinity, runEnd(0))};
        }
        if (t >= keys_.back().t) {
            return {&keys_.back(), nullptr, 0.0f, Interval(runStart(n - 1), TIME_PosInfinity)};
        }
        const auto hi = std::upper_bound(keys_.begin(), keys_.end(), t, [](TimeValue x, const Key& k) { return x < k.t; });
        const size_t lo = static_cast<size_t>(hi - keys_.begin()) - 1;
        const Key& a = keys_[lo];
        if (same(a.v, hi->v)) {
            return {&a, nullptr, 0.0f, Interval(runStart(lo), runEnd(lo + 1))};
        }
        return {&a, &*hi, static_cast<float>(t - a.t) / static_cast<float>(hi->t - a.t),
                t == a.t ? Interval(runStart(lo), t) : Interval(t, t)};
    }

    // The value at t of a track with keys, interpolated by mix(a, b, u) between two unlike
    // keys (u = 0 at the earlier one); the first key's value before it, the last one's after
    // it. valid is narrowed to the interval over which the value holds.
    template <class Mix>
    V at(TimeValue t, Interval& valid, Mix&& mix) const {
        const Bracket k = bracket(t);
        if (keys_.size() > 1) { // one key holds at every time: valid stays as it is
            valid &= k.valid;
        }
        if (!k.b) {
            return k.a->v;
        }
        return mix(k.a->v, k.b->v, k.u);
    }

private:
    static bool same(const V& a, const V& b) {
        if constexpr (holdsRuns) {
            return std::memcmp(&a, &b, sizeof(V)) == 0;
        } else {
            return false;
        }
    }
    // Time of the first key of the run of equal keys that ends at key i (-infinity: the first key).
    TimeValue runStart(size_t i) const {
        while (i > 0 && same(keys_[i - 1].v, keys_[i].v)) --i;
        return i == 0 ? TIME_NegInfinity : keys_[i].t;
    }
    // Time of the last key of the run of equal keys that starts at key i (+infinity: the last key).
    TimeValue runEnd(size_t i) const {
        while (i + 1 < keys_.size() && same(keys_[i + 1].v, keys_[i].v)) ++i;
        return i + 1 == keys_.size() ? TIME_PosInfinity : keys_[i].t;
    }

    std::vector<Key> keys_;
};

} // namespace host
