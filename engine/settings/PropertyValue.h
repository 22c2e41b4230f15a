#pragma once
#include <cstdint>

#include "api/Export.h"
#include "base/Object.h"
#include "base/String.h"
#include "math/Rgb.h"

namespace Nuvela {

// The value of one setting: an int, float, bool, colour (vec3) or text, tagged with its type
// code. A none-typed value (TYPE_NONE) stands for an absent limit. 16-byte aligned (Rgb).
class NUVELA_API PropertyValue : public Object {
public:
    static constexpr int TYPE_INT = 107;
    static constexpr int TYPE_FLOAT = 207;
    static constexpr int TYPE_BOOL = 307;
    static constexpr int TYPE_VEC3 = 407;
    static constexpr int TYPE_STRING = 507;
    static constexpr int TYPE_NONE = 666;

    // None-typed value.
    PropertyValue();
    PropertyValue(int value);              // NOLINT(google-explicit-constructor)
    PropertyValue(float value);            // NOLINT(google-explicit-constructor)
    PropertyValue(bool value);             // NOLINT(google-explicit-constructor)
    PropertyValue(const Rgb& value);       // NOLINT(google-explicit-constructor)
    PropertyValue(const String& value);    // NOLINT(google-explicit-constructor)
    // Narrow text (UTF-8), stored as a string value.
    PropertyValue(const char* value);      // NOLINT(google-explicit-constructor)
    // A vec3 value from its three components (the fourth lane is 0).
    static PropertyValue fromVec3(float x, float y, float z);

    PropertyValue(const PropertyValue& other);
    PropertyValue(PropertyValue&& other) noexcept;
    PropertyValue& operator=(const PropertyValue& other);
    PropertyValue& operator=(PropertyValue&& other) noexcept;
    ~PropertyValue();

    int getType() const { return type_; }

    // Throws Exception code 123 "Property TODO is <stored>, not <requested>" when the stored type
    // differs from the requested one; the STOP exception when either code is not a value type.
    void checkType(int requested) const;

    // Typed reads: each checks the type first (checkType); nothing is converted.
    int getInt() const;
    float getFloat() const;
    bool getBool() const;
    Rgb getRgb() const;
    String getString() const;

    // Unchecked views of the storage, for code that has already called checkType.
    const Rgb& vector() const { return vector_; }
    const String& text() const { return text_; }

    // "int", "float", "bool", "vec3", "string"; null for any other code.
    static const char* typeName(int type);

private:
    union Scalar {
        std::int32_t i;
        float f;
        bool b;
    };

    Scalar scalar_;
    String text_;
    Rgb vector_;
    std::int32_t type_;
};

} // namespace Nuvela
