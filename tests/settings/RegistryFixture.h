#pragma once
#include <gtest/gtest.h>

#include "settings/PropertyDescriptor.h"

namespace Nuvela::Test {

// Fresh registry of the built-in descriptors for each test (release defaults), emptied after.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::registerBuiltins(false); }
    void TearDown() override { PropertyDescriptor::clearRegistry(); }
};

} // namespace Nuvela::Test
