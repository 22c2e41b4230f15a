// The settings store of tests and tools, and the image accessors of Abstract::Settings.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "RegistryFixture.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"

namespace Nuvela {
namespace {

using StoreTest = Test::RegistryTest;

// The message of the Exception that f throws (code 123), or "" when it throws none.
template <class F>
std::string failure(F&& f) {
    // Another exception type is not caught here and fails the test through the framework.
    try {
        f();
    } catch (const Exception& e) {
        // A non-fatal check: a wrong code is reported and the message still goes back to the
        // caller for its own comparison.
        EXPECT_EQ(e.getCode(), 123);
        return e.getMessage().toNarrow();
    }
    return "";
}

// Walks the registry by position but reads the store by id, so both routes have to agree on each
// descriptor. The type check is fatal because a typed read of a wrongly typed value would throw.
TEST_F(StoreTest, StartsFromTheDefaults) {
    SettingsStore store;
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        PropertyValue v = store.get(d->id);
        ASSERT_EQ(v.getType(), d->type) << d->name;
    }
    EXPECT_EQ(store.get(148).getFloat(), 20.0f);
    EXPECT_EQ(store.get(149).getString(), PropertyDescriptor::get(149)->defaultValue.getString());
}

TEST_F(StoreTest, RangeChecks) {
    struct Case {
        int id;
        PropertyValue value;
        bool accepted;
    };
    const float inf = INFINITY;
    // Most numeric rows probe a limit from both sides. For shadowBias, -1.9999999f rounds to the
    // next float above -2, about -1.99999988, so an upper check with any tolerance would let it
    // through. NaN compares false with both limits, so it must be refused even for [0, +inf]; a
    // check that only looks for "below minimum" or "above maximum" would accept it.
    const Case cases[] = {
        {110, PropertyValue(1), true},                 // image.width [1, 10000000]
        {110, PropertyValue(10000000), true},
        {110, PropertyValue(0), false},
        {110, PropertyValue(10000001), false},
        {253, PropertyValue(-1), true},                // gi.photons.depth [-1, 100]
        {253, PropertyValue(-2), false},
        {175, PropertyValue(2147483647), true},        // random.seed [0, 2^31 - 1]
        {196, PropertyValue(-8.0f), true},             // shadowBias [-8, -2]
        {196, PropertyValue(-2.0f), true},
        {196, PropertyValue(-1.9999999f), false},
        {196, PropertyValue(std::nanf("")), false},
        {802, PropertyValue(inf), true},               // enviro.distance [0, +inf]
        {802, PropertyValue(1e30f), true},
        {802, PropertyValue(-0.001f), false},
        {802, PropertyValue(-inf), false},
        {802, PropertyValue(std::nanf("")), false},
        {108, PropertyValue(0.0001f), true},           // lights.areaSamplesMult [0.0001, 100]
        {108, PropertyValue(0.0000999f), false},
        // The run limits and the values the engines use without a second clamp.
        {144, PropertyValue(-1), false},               // progressive.maxPasses [0, 9999]
        {144, PropertyValue(10000), false},
        {136, PropertyValue(-1), false},               // progressive.timeLimit [0, 864000000]
        {183, PropertyValue(129), false},              // numThreads [0, 128]
        {725, PropertyValue(5), true},                 // vcm.mode [0, 5]
        {725, PropertyValue(6), false},
        {725, PropertyValue(-1), false},
        {302, PropertyValue(0), false},                // gi.hdCache.interpolationCount [1, 10]
        {302, PropertyValue(11), false},
        {193, PropertyValue::fromVec3(-5.0f, 1e9f, 0.0f), true}, // vec3, bool, string: no limits
        {123, PropertyValue(true), true},
        {134, PropertyValue(""), true},
    };
    for (const Case& c : cases) {
        // A new store per row keeps an accepted value from becoming the starting point of the next
        // row with the same id.
        SettingsStore store;
        const PropertyValue before = store.get(c.id);
        std::string message = failure([&] { store.set(c.id, c.value); });
        if (c.accepted) {
            EXPECT_EQ(message, "") << c.id;
            EXPECT_EQ(store.get(c.id).getType(), c.value.getType());
        } else {
            // Matches just the fixed part of the text, since the value and limits differ per row;
            // the full wording is compared once after the loop.
            EXPECT_NE(message.find("is outside ["), std::string::npos) << c.id << ": " << message;
            // A rejected value leaves the stored one as it was.
            if (before.getType() == PropertyValue::TYPE_INT) {
                EXPECT_EQ(store.get(c.id).getInt(), before.getInt());
            } else {
                // The rejected rows hold ints and floats, the types with limits here, so whatever
                // is not an int can be read as a float.
                EXPECT_EQ(store.get(c.id).getFloat(), before.getFloat());
            }
        }
    }
    SettingsStore store;
    EXPECT_EQ(failure([&] { store.set(110, PropertyValue(0)); }),
              "Property 'image.width' value 0 is outside [1, 10000000]");
    // Infinity equals the upper limit of this property, so it must be stored and read back as
    // infinity, not cut to the largest finite float.
    store.set(802, PropertyValue(inf));
    EXPECT_EQ(store.get(802).getFloat(), inf);
}

TEST_F(StoreTest, TypeChecksAndUnknownIds) {
    SettingsStore store;
    // 800 lies within the range of image.width, so this refusal can come from the type alone: an
    // int property does not convert a float. An empty value is reported as "none" by the same
    // check.
    EXPECT_EQ(failure([&] { store.set(110, PropertyValue(800.0f)); }), "Property 'image.width' is int, not float");
    EXPECT_EQ(failure([&] { store.set(123, PropertyValue(1)); }), "Property 'exportOnly' is bool, not int");
    EXPECT_EQ(failure([&] { store.set(149, PropertyValue()); }), "Property 'renderStamp' is string, not none");
    EXPECT_EQ(failure([&] { store.set(193, PropertyValue("0 0 1")); }), "Property 'color.exit' is vec3, not string");
    // Still the default, which shows that the refused float above did not reach the store.
    EXPECT_EQ(store.get(110).getInt(), 640);

    EXPECT_EQ(failure([&] { store.get(4242); }), "Unknown property id 4242");
    EXPECT_EQ(failure([&] { store.set(4242, PropertyValue(1)); }), "Unknown property id 4242");

    store.set(110, PropertyValue(800));
    store.set(149, PropertyValue(String(L"%c")));
    EXPECT_EQ(store.get(110).getInt(), 800);
    EXPECT_EQ(store.get(149).getString().toWide(), L"%c");
    // The copy is taken while the width is 800 and must own its values: resetting the original
    // brings 640 back there and leaves 800 here.
    SettingsStore copy(store);
    store.resetToDefaults();
    EXPECT_EQ(store.get(110).getInt(), 640);
    EXPECT_EQ(copy.get(110).getInt(), 800);
}

TEST_F(StoreTest, DescriptorsAddedLater) {
    // Static because the registry holds the pointer itself until TearDown clears it, which happens
    // after the locals of this body are gone.
    static const PropertyDescriptor added(PropertyValue::TYPE_FLOAT, 1039, "plugin.scale", PropertyValue(0.5f),
                                          PropertyValue(0.0f), PropertyValue(1.0f));
    // Built before the descriptor is added on purpose. A store that copied the defaults once at
    // construction would not know id 1039, so the lookup has to reach the registry at the time of
    // the read, and the range check likewise.
    SettingsStore store;
    PropertyDescriptor::addDescriptor(&added);
    EXPECT_EQ(store.get(1039).getFloat(), 0.5f);
    EXPECT_NE(failure([&] { store.set(1039, PropertyValue(2.0f)); }), "");
    store.set(1039, PropertyValue(0.75f));
    EXPECT_EQ(store.get(1039).getFloat(), 0.75f);
}

// Ids 124 and 125 are the start of the region in x and y, 126 and 127 its end. An end of 0 stands
// for the image size on that axis, so the defaults give the full 640 by 480.
TEST_F(StoreTest, ImageSizeAndRegion) {
    SettingsStore store;
    EXPECT_EQ(store.getImageSize(), Pixel(640, 480));
    Pixel start, end;
    store.getImageRegion(start, end);
    EXPECT_EQ(start, Pixel(0, 0));
    EXPECT_EQ(end, Pixel(640, 480));

    store.set(126, PropertyValue(100));
    store.getImageRegion(start, end);
    EXPECT_EQ(end, Pixel(100, 480));

    // Each axis falls back to the image size on its own.
    store.set(126, PropertyValue(0));
    store.set(127, PropertyValue(20));
    store.set(124, PropertyValue(3));
    store.set(125, PropertyValue(4));
    // Changes the width after the region was set: the x end is still 0 and must follow the new
    // 320, while the y end keeps its explicit 20.
    store.set(110, PropertyValue(320));
    store.getImageRegion(start, end);
    EXPECT_EQ(start, Pixel(3, 4));
    EXPECT_EQ(end, Pixel(320, 20));
    EXPECT_EQ(store.getImageSize(), Pixel(320, 480));
}


// Every reader of the region (samplers, filters, renderers, cameras) indexes per-pixel state of
// the image: a region reaching past the image is cut to it, one lying outside it is empty.
TEST_F(StoreTest, RegionIsCutToTheImage) {
    struct Case {
        int startX, startY, endX, endY;
        Pixel start, end;
    };
    // The start is cut to the image first, then the end is held between the start and the image
    // size. For 700 to 800 both become 640, giving zero width. For 300 to 100 the end is raised to
    // 300, so end minus start cannot turn negative in a reader's loop or allocation.
    const Case cases[] = {
        {0, 0, 1000, 0, Pixel(0, 0), Pixel(640, 480)},       // end beyond the width
        {10, 20, 0, 9999, Pixel(10, 20), Pixel(640, 480)},   // end beyond the height
        {700, 0, 800, 0, Pixel(640, 0), Pixel(640, 480)},    // wholly right of the image: empty
        {0, 500, 0, 0, Pixel(0, 480), Pixel(640, 480)},      // start below the image: empty
        {300, 200, 100, 0, Pixel(300, 200), Pixel(300, 480)}, // end before start: empty, not negative
        {5, 6, 50, 60, Pixel(5, 6), Pixel(50, 60)},          // inside: unchanged
    };
    for (const Case& c : cases) {
        SettingsStore store;
        store.set(124, PropertyValue(c.startX));
        store.set(125, PropertyValue(c.startY));
        store.set(126, PropertyValue(c.endX));
        store.set(127, PropertyValue(c.endY));
        Pixel start, end;
        store.getImageRegion(start, end);
        EXPECT_EQ(start, c.start) << c.startX << "," << c.startY << " - " << c.endX << "," << c.endY;
        EXPECT_EQ(end, c.end) << c.startX << "," << c.startY << " - " << c.endX << "," << c.endY;
    }
}
} // namespace
} // namespace Nuvela
