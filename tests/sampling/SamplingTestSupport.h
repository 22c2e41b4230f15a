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

} // namespace Nuvela::Testing
