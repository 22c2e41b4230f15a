#pragma once
// Settings held in a map, for tests and benchmarks that set the values they read.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/Settings.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela::Testing {

class MapSettings : public Abstract::Settings {
public:
    // What get answers for an id that was never set.
    enum class Unset {
        THROWS,             // std::out_of_range naming the id: a read the test did not expect fails
        FALLBACK,           // the value given to the constructor
        DESCRIPTOR_DEFAULT, // the registered descriptor's default, or an empty value
    };

    MapSettings() = default;
    explicit MapSettings(PropertyValue fallback) : unset_(Unset::FALLBACK), fallback_(std::move(fallback)) {}
    explicit MapSettings(Unset unset) : unset_(unset) {}

    PropertyValue get(int id) const override {
        const auto it = values.find(id);
        if (it != values.end()) return it->second;
        switch (unset_) {
        case Unset::FALLBACK: return fallback_;
        case Unset::DESCRIPTOR_DEFAULT: {
            const PropertyDescriptor* d = PropertyDescriptor::get(id);
            return d ? d->defaultValue : PropertyValue();
        }
        case Unset::THROWS: break;
        }
        throw std::out_of_range("setting " + std::to_string(id) + " not set");
    }
    void set(int id, const PropertyValue& value) override { values[id] = value; }

    std::map<int, PropertyValue> values;

private:
    Unset unset_ = Unset::THROWS;
    PropertyValue fallback_;
};

} // namespace Nuvela::Testing
