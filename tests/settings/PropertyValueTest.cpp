// Typed access to setting values.
#include <string>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "settings/PropertyValue.h"

namespace Nuvela {
namespace {

// One value of each type and the name the messages use for it.
struct Typed {
    PropertyValue value;
    const char* name;
};

std::vector<Typed> oneOfEach() {
    return {{PropertyValue(7), "int"},
            {PropertyValue(2.5f), "float"},
            {PropertyValue(true), "bool"},
            {PropertyValue(Rgb(0.25f, 0.5f, 1.0f)), "vec3"},
            {PropertyValue(String(L"text")), "string"}};
}

// Runs every typed read; answers the message of the exception it threw, or "" when none.
std::string readAs(const PropertyValue& v, const std::string& type, int* code) {
    try {
        if (type == "int") v.getInt();
        else if (type == "float") v.getFloat();
        else if (type == "bool") v.getBool();
        else if (type == "vec3") v.getRgb();
        else if (type == "string") v.getString();
        return "";
    } catch (const Exception& e) {
        *code = e.getCode();
        return e.getMessage().toNarrow();
    }
}

TEST(PropertyValue, EveryMismatchedReadThrowsCode123) {
    for (const Typed& stored : oneOfEach()) {
        for (const Typed& wanted : oneOfEach()) {
            int code = 0;
            std::string message = readAs(stored.value, wanted.name, &code);
            if (std::string(stored.name) == wanted.name) {
                EXPECT_EQ(message, "") << stored.name;
            } else {
                EXPECT_EQ(code, 123);
                EXPECT_EQ(message, std::string("Property TODO is ") + stored.name + ", not " + wanted.name);
            }
        }
    }
    int code = 0;
    EXPECT_EQ(readAs(PropertyValue(1.0f), "int", &code), "Property TODO is float, not int");
}

TEST(PropertyValue, NoneValueOrUnknownTypeIsAStop) {
    const PropertyValue none;
    EXPECT_EQ(none.getType(), 666);
    for (const char* type : {"int", "float", "bool", "vec3", "string"}) {
        int code = 0;
        EXPECT_EQ(readAs(none, type, &code), "STOP@NuvelaCore\\api\\AbstractSettings(52)") << type;
        EXPECT_EQ(code, 123);
    }
    // An unknown requested code on a real value is a STOP as well, not a type message.
    try {
        PropertyValue(3).checkType(999);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage().toNarrow(), "STOP@NuvelaCore\\api\\AbstractSettings(52)");
    }
    EXPECT_NO_THROW(PropertyValue(3).checkType(PropertyValue::TYPE_INT));
}

TEST(PropertyValue, ValuesSurviveCopiesAndAssignment) {
    PropertyValue text("gr\xc3\xbc\xc3\x9f"); // narrow text is UTF-8
    EXPECT_EQ(text.getType(), 507);
    EXPECT_EQ(text.getString().toWide(), L"gr\u00fc\u00df");

    PropertyValue colour = PropertyValue::fromVec3(0.1f, -2.0f, 3e10f);
    PropertyValue copy(colour);
    Rgb c = copy.getRgb();
    EXPECT_EQ(c.r, 0.1f);
    EXPECT_EQ(c.g, -2.0f);
    EXPECT_EQ(c.b, 3e10f);

    // Assignment replaces type and content; the source stays intact.
    PropertyValue target(5);
    target = text;
    EXPECT_EQ(target.getString().toWide(), L"gr\u00fc\u00df");
    EXPECT_EQ(text.getString().toWide(), L"gr\u00fc\u00df");
    target = PropertyValue(false);
    EXPECT_FALSE(target.getBool());
    EXPECT_EQ(target.getType(), 307);
    target = PropertyValue(-2147483647 - 1);
    EXPECT_EQ(target.getInt(), -2147483647 - 1);

    PropertyValue moved(std::move(target));
    EXPECT_EQ(moved.getInt(), -2147483647 - 1);
    PropertyValue empty(String(L""));
    EXPECT_EQ(empty.getString().size(), 0);
}

} // namespace
} // namespace Nuvela
