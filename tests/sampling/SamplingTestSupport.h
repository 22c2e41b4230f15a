#pragma once
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "api/Settings.h"

namespace Nuvela::Testing {

// A settings store holding only the values a test sets.
class MapSettings : public Abstract::Settings {
public:
    MapSettings(int kind, int seed, int width, int height) {
        set(174, kind);
        set(175, seed);
        set(110, width);
        set(111, height);
        for (int id = 124; id <= 127; ++id) set(id, 0); // image.region.*: the whole image
    }
    PropertyValue get(int id) const override {
        const auto found = values_.find(id);
        if (found == values_.end()) throw std::out_of_range("setting not set");
        return found->second;
    }
    void set(int id, const PropertyValue& value) override { values_[id] = value; }

private:
    std::map<int, PropertyValue> values_;
};

// Pearson's chi-square statistic of bin counts against equal expected counts.
inline double chiSquare(const std::vector<int>& counts) {
    double total = 0.0;
    for (int c : counts) total += c;
    const double expected = total / double(counts.size());
    double sum = 0.0;
    for (int c : counts) sum += (c - expected) * (c - expected) / expected;
    return sum;
}

// The upper 0.1% point of the chi-square distribution (Wilson-Hilferty approximation): a
// uniform source exceeds it once in a thousand fixed seeds.
inline double chiSquareLimit(int degreesOfFreedom) {
    const double k = degreesOfFreedom;
    const double z = 3.0902; // 99.9% normal quantile
    const double t = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
    return k * t * t * t;
}

// Pearson's statistic of observed bin counts against expected ones over `bins` cells: bins
// expecting fewer than 5 samples are pooled into one cell; a pool expecting too few to count
// but holding more than 20 samples fails outright.
struct PooledPearson {
    double statistic = 0.0;
    double expectedTotal = 0.0;
    int bins = 0;
};

template <class Count>
PooledPearson pooledPearson(const std::vector<Count>& observed, const std::vector<double>& expected) {
    PooledPearson r;
    double pooledO = 0.0, pooledE = 0.0;
    for (size_t i = 0; i < observed.size(); ++i) {
        r.expectedTotal += expected[i];
        if (expected[i] < 5.0) {
            pooledO += observed[i];
            pooledE += expected[i];
            continue;
        }
        const double d = observed[i] - expected[i];
        r.statistic += d * d / expected[i];
        ++r.bins;
    }
    if (pooledE >= 5.0) {
        const double d = pooledO - pooledE;
        r.statistic += d * d / pooledE;
        ++r.bins;
    } else if (pooledO > 20.0) {
        // Many samples where the density says almost none are expected.
        r.statistic += 1e9;
    }
    return r;
}

} // namespace Nuvela::Testing
