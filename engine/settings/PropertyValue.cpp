/*
 * Keeps one setting as a type code beside three storages: a scalar union, a text and a colour.
 * Each value constructor fills the storage that belongs to its type, gives the others neutral
 * content and sets the code; copies and moves carry all four members. The typed getters call
 * checkType before they read, so a mismatch ends in an exception and not in a reinterpreted value.
 */
#include "settings/PropertyValue.h"

#include <utility>

#include "base/Exception.h"

namespace Nuvela {

PropertyValue::PropertyValue() : vector_(Rgb::BLACK), type_(TYPE_NONE) { scalar_.i = 0; }

PropertyValue::PropertyValue(int value) : vector_(Rgb::BLACK), type_(TYPE_INT) { scalar_.i = value; }

PropertyValue::PropertyValue(float value) : vector_(Rgb::BLACK), type_(TYPE_FLOAT) { scalar_.f = value; }

PropertyValue::PropertyValue(bool value) : vector_(Rgb::BLACK), type_(TYPE_BOOL) {
    // A bool need not fill the whole union, so it is zeroed first and the remaining bytes have
    // known content when the scalar is copied.
    scalar_.i = 0;
    scalar_.b = value;
}

PropertyValue::PropertyValue(const Rgb& value) : vector_(value), type_(TYPE_VEC3) { scalar_.i = 0; }

PropertyValue::PropertyValue(const String& value) : text_(value), vector_(Rgb::BLACK), type_(TYPE_STRING) {
    scalar_.i = 0;
}

PropertyValue::PropertyValue(const char* value) : text_(value), vector_(Rgb::BLACK), type_(TYPE_STRING) {
    scalar_.i = 0;
}

PropertyValue PropertyValue::fromVec3(float x, float y, float z) { return PropertyValue(Rgb(x, y, z, 0.0f)); }

PropertyValue::PropertyValue(const PropertyValue& other)
    : scalar_(other.scalar_), text_(other.text_), vector_(other.vector_), type_(other.type_) {}

// Only the text is really moved: the source keeps its type code, scalar and colour, so it does not
// become a none-typed value.
PropertyValue::PropertyValue(PropertyValue&& other) noexcept
    : scalar_(other.scalar_), text_(std::move(other.text_)), vector_(other.vector_), type_(other.type_) {}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this != &other) {
        text_ = other.text_; // may throw: assign it before anything else changes
        scalar_ = other.scalar_;
        vector_ = other.vector_;
        type_ = other.type_;
    }
    return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept {
    if (this != &other) {
        text_ = std::move(other.text_);
        scalar_ = other.scalar_;
        vector_ = other.vector_;
        type_ = other.type_;
    }
    return *this;
}

PropertyValue::~PropertyValue() = default;

const char* PropertyValue::typeName(int type) {
    switch (type) {
    case TYPE_INT: return "int";
    case TYPE_FLOAT: return "float";
    case TYPE_BOOL: return "bool";
    case TYPE_VEC3: return "vec3";
    case TYPE_STRING: return "string";
    default: return nullptr;
    }
}

void PropertyValue::checkType(int requested) const {
    // Equality comes before the names, so asking a none-typed value for TYPE_NONE passes.
    if (type_ == requested) return;
    const char* stored = typeName(type_);
    const char* wanted = typeName(requested);
    if (!stored || !wanted) NUVELA_STOP("api/AbstractSettings", 52);
    // The property's key is not known to a value; the message keeps its placeholder.
    throw Exception(String("Property TODO is ") + stored + ", not " + wanted, Exception::CODE_STOP);
}

int PropertyValue::getInt() const {
    checkType(TYPE_INT);
    return scalar_.i;
}

float PropertyValue::getFloat() const {
    checkType(TYPE_FLOAT);
    return scalar_.f;
}

bool PropertyValue::getBool() const {
    checkType(TYPE_BOOL);
    return scalar_.b;
}

Rgb PropertyValue::getRgb() const {
    checkType(TYPE_VEC3);
    return vector_;
}

String PropertyValue::getString() const {
    checkType(TYPE_STRING);
    return text_;
}

} // namespace Nuvela
