#pragma once
// Fixtures of the utility plug-in's tests: its classes linked into the test and registered
// with the host, a fresh scene, and a plain texture map to put into slots.
#include <gtest/gtest.h>

#include <string>

#include "ClassIdTable.h"
#include "Interface.h"
#include "MaxHost.h"
#include "common/HostShadeContext.h"
#include "Mtl/Mtl.h"
#include "Mtl/MtlPb.h"

namespace utilstest {

inline std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The main material of the test program's own copy of the plug-in, known to the host's class
// directory for the duration of a test.
class LinkedMtl : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        ASSERT_TRUE(host::classDirectory().add(&Nuvela::mtlClassDesc()));
    }
    void TearDown() override {
        host::clearScene();
        // A map left as the environment would be saved with the next test's scene.
        GetCOREInterface()->SetEnvironmentMap(nullptr);
        host::classDirectory().remove(&Nuvela::mtlClassDesc());
    }
    // A new material; the test owns it until a node or a reference holds it.
    Nuvela::Mtl* newMtl() { return static_cast<Nuvela::Mtl*>(Nuvela::mtlClassDesc().Create(FALSE)); }
    // A host checker map.
    Texmap* newMap() { return host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID); }
};

// The neutral host shading point of the tests.
using PlainShadeContext = hosttest::PlainShadeContext;

} // namespace utilstest
