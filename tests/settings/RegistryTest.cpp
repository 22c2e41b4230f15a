// Registry lookups, additions, the key-set hash and the registry's life cycle.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegistryFixture.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela {
namespace {

using Test::RegistryTest;

TEST_F(RegistryTest, LookupsThatFindNothing) {
    const int count = PropertyDescriptor::descriptorsCount();
    EXPECT_EQ(count, 120);
    EXPECT_EQ(PropertyDescriptor::getNth(-1), nullptr);
    EXPECT_EQ(PropertyDescriptor::getNth(count), nullptr);
    EXPECT_NE(PropertyDescriptor::getNth(count - 1), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(0), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(-1), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(999999), nullptr);

    // Keys match exactly: letter case, whole length, no trimming.
    for (const char* key : {"imageFilter", "imagefilter.width", "imageFilter.width", "IMAGE.WIDTH", "image.widt",
                            "image.width2", "image.width ", " image.width", "", "gi.ic.visualization",
                            "buckets.adaptiveThreshold"}) {
        const PropertyDescriptor* d = PropertyDescriptor::get(String(key));
        const std::string k = key;
        if (k == "imageFilter") {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->id, 139);
        } else if (k == "imagefilter.width") {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->id, 142);
        } else {
            EXPECT_EQ(d, nullptr) << '"' << key << '"';
        }
    }
}

TEST_F(RegistryTest, EndsOfTheRegistry) {
    EXPECT_EQ(PropertyDescriptor::getNth(0)->id, 123);
    EXPECT_STREQ(PropertyDescriptor::getNth(0)->name, "exportOnly");
    EXPECT_EQ(PropertyDescriptor::getNth(119)->id, 185);
    EXPECT_STREQ(PropertyDescriptor::getNth(119)->name, "vfb.type");
}

TEST_F(RegistryTest, AddedDescriptorsAreCountedButNotHashed) {
    // A plug-in descriptor with a new id, one that repeats a built-in id, one with a non-ASCII key.
    static const PropertyDescriptor fresh(PropertyValue::TYPE_INT, 1039, "plugin.exposure", PropertyValue(0),
                                          PropertyValue(0), PropertyValue(1));
    static PropertyDescriptor twin(PropertyValue::TYPE_INT, 110, "image.width.twin", PropertyValue(7), PropertyValue(0),
                                   PropertyValue(9));
    static const PropertyDescriptor accented(PropertyValue::TYPE_BOOL, 2001, "caf\xc3\xa9.latt\xc3\xa9",
                                             PropertyValue(true));
    twin.isBuiltIn = true; // addDescriptor clears it whatever it was

    const unsigned hash = PropertyDescriptor::descriptorsHash();
    PropertyDescriptor::addDescriptor(&fresh);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 121);
    PropertyDescriptor::addDescriptor(&twin);
    PropertyDescriptor::addDescriptor(&accented);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 123);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), hash);

    EXPECT_EQ(PropertyDescriptor::get(1039), &fresh);
    EXPECT_EQ(PropertyDescriptor::get(String("plugin.exposure")), &fresh);
    EXPECT_FALSE(fresh.isBuiltIn);

    // The later descriptor with a known id is reachable by position and key, not by id.
    EXPECT_EQ(PropertyDescriptor::getNth(121), &twin);
    EXPECT_FALSE(twin.isBuiltIn);
    ASSERT_NE(PropertyDescriptor::get(110), nullptr);
    EXPECT_STREQ(PropertyDescriptor::get(110)->name, "image.width");
    EXPECT_EQ(PropertyDescriptor::get(String("image.width.twin")), &twin);

    // Keys are compared as wide text decoded from UTF-8.
    EXPECT_EQ(PropertyDescriptor::get(String(L"caf\u00e9.latt\u00e9")), &accented);
    EXPECT_EQ(PropertyDescriptor::get(String(L"caf\u00e9.latte")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(String(L"caf\u00e9.latt\u00e9x")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(String(L"caf\u00e9")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(String(L"cafe\u0301.latt\u00e9")), nullptr);
}

TEST_F(RegistryTest, ShutdownEmptiesAndInitRegistersAgain) {
    static const PropertyDescriptor extra(PropertyValue::TYPE_BOOL, 1500, "plugin.flag", PropertyValue(false));
    PropertyDescriptor::addDescriptor(&extra);
    PropertyDescriptor::clearRegistry();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 0);
    EXPECT_EQ(PropertyDescriptor::getNth(0), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(110), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(String("image.width")), nullptr);
    // Built-in descriptors outlive the registry.
    PropertyDescriptor::registerBuiltins(false);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 120);
    EXPECT_EQ(PropertyDescriptor::get(1500), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(110)->defaultValue.getInt(), 640);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 3926374u);
}

// Registering twice without a shutdown keeps one copy of each key: duplicated keys would
// cancel out of the hash.
TEST_F(RegistryTest, RepeatedRegistrationKeepsOneCopy) {
    PropertyDescriptor::registerBuiltins(false);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 120);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 3926374u);
}

TEST(KeyHash, OrderFreeAndSensitiveToEveryKey) {
    PropertyDescriptor::registerBuiltins(true);
    std::vector<const char*> keys;
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) keys.push_back(PropertyDescriptor::getNth(i)->name);
    PropertyDescriptor::clearRegistry();

    const int n = static_cast<int>(keys.size());
    EXPECT_EQ(PropertyDescriptor::computeHash(keys.data(), n), 3926374u);
    std::vector<const char*> reversed(keys.rbegin(), keys.rend());
    EXPECT_EQ(PropertyDescriptor::computeHash(reversed.data(), n), 3926374u);

    // Dropping, adding or renaming one key changes the hash; the value stays within 24 bits.
    EXPECT_NE(PropertyDescriptor::computeHash(keys.data(), n - 1), 3926374u);
    std::vector<const char*> more = keys;
    more.push_back("plugin.extra");
    EXPECT_NE(PropertyDescriptor::computeHash(more.data(), n + 1), 3926374u);
    std::vector<const char*> renamed = keys;
    for (const char*& key : renamed) {
        if (std::string(key) == "buckets-adaptiveThreshold") key = "buckets.adaptiveThreshold";
    }
    EXPECT_NE(PropertyDescriptor::computeHash(renamed.data(), n), 3926374u);
    // Bytes above 0x7f enter sign-extended (zero-extended they would give 2152972).
    const char* high[] = {"caf\xc3\xa9"};
    EXPECT_EQ(PropertyDescriptor::computeHash(high, 1), 10907530u);
}

} // namespace
} // namespace Nuvela
