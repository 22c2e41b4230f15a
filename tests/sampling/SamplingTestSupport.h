#pragma once
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "api/Settings.h"
#include "common/ChiSquare.h"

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

} // namespace Nuvela::Testing
