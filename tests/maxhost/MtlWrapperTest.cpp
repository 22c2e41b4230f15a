/*
 * Checks materials that wrap other materials: an XRef that points to a source and a scripted one
 * that passes its look on to a delegate. The first test loads a chain of them from JSON and
 * follows it from the node down to the red material at its end, then tries to close the chain into
 * a loop. The second covers wrappers with nothing inside. Both work on the host's global state, so
 * classes are registered before anything is created.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HostTestSupport.h"

namespace {

// An XRef of an XRef of a red standard material, wrapped by a scripted material on a node.
const char* const kWrappedScene = R"({
  "materials": {
    "Red": {"class": "Standardmaterial", "params": {"diffuse": [1, 0, 0]}},
    "Linked": {"class": "XRef_Material", "params": {"sourceMaterial": "Red"}},
    "Outer": {"class": "XRef_Material", "params": {"sourceMaterial": "Linked"}},
    "Scripted": {"class": "ScriptedMaterial", "params": {"delegate": "Outer"}}
  },
  "nodes": [{"name": "Box01", "object": {"class": "Box"}, "material": "Scripted"}]
})";

TEST(MtlWrappers, JsonSceneBuildsNestedWrappersThatResolveToTheirSource) {
    host::clearScene();
    host::registerNativeClasses();
    std::wstring error;
    std::vector<INode*> nodes;
    // The class names in the text are resolved while loading, so the registration above has to
    // come first.
    ASSERT_TRUE(host::loadJsonSceneText(kWrappedScene, std::strlen(kWrappedScene), L"wrapped.json", L".", error, &nodes))
        << std::string(error.begin(), error.end());
    ASSERT_EQ(nodes.size(), 1u);

    auto* scripted = dynamic_cast<MSMtlXtnd*>(nodes[0]->GetMtl());
    ASSERT_NE(scripted, nullptr);
    auto* outer = dynamic_cast<IXRefMaterial*>(scripted->GetDelegate());
    ASSERT_NE(outer, nullptr);
    // Without an argument the call goes one step, from Outer to Linked; with true it follows XRefs
    // until it reaches a material that is not one, here Red.
    Mtl* linked = outer->GetSourceMaterial();
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->GetName(), MSTR(L"Linked"));
    Mtl* red = outer->GetSourceMaterial(true);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetName(), MSTR(L"Red"));
    // Compares pointers: both XRefs must reach the same Red object, not copies of it.
    EXPECT_EQ(dynamic_cast<IXRefMaterial*>(linked)->GetSourceMaterial(true), red);
    // The viewport shows what the wrappers render as.
    EXPECT_FLOAT_EQ(scripted->GetDiffuse().r, 1.f);
    EXPECT_FLOAT_EQ(scripted->GetDiffuse().g, 0.f);
    EXPECT_EQ(scripted->NumSubMtls(), 1);
    EXPECT_EQ(scripted->GetSubMtl(0), scripted->GetDelegate());

    // A wrapper cannot end up wrapping itself: the reference that would close the loop fails.
    auto* linkedBlock = linked->GetParamBlock(0);
    // Scripted already leads to Outer and Outer to Linked, so pointing Linked at Scripted would
    // make every walk along the chain endless.
    EXPECT_FALSE(linkedBlock->SetValue(host::kXRefSource, 0, static_cast<Mtl*>(scripted)));
    // The refused assignment must also leave the old source in place, not an empty slot.
    EXPECT_EQ(outer->GetSourceMaterial(true), red);
    host::clearScene();
}

TEST(MtlWrappers, EmptyWrappersAnswerNothing) {
    host::registerNativeClasses();
    auto* xref = host::create<Mtl>(MATERIAL_CLASS_ID, XREF_MTL_CLASS_ID);
    auto* scripted = host::create<Mtl>(MATERIAL_CLASS_ID, SCRIPTED_MTL_CLASS_ID);
    // Both are dereferenced below, so a class that cannot be created has to stop the test here.
    ASSERT_TRUE(xref && scripted);
    EXPECT_EQ(dynamic_cast<IXRefMaterial*>(xref)->GetSourceMaterial(true), nullptr);
    EXPECT_EQ(dynamic_cast<MSMtlXtnd*>(scripted)->GetDelegate(), nullptr);
    // With no source to ask, the wrapper falls back to a medium grey.
    EXPECT_FLOAT_EQ(xref->GetDiffuse().r, 0.5f);
    // Neither material was given to a node or another owner, so the test deletes them itself.
    xref->DeleteThis();
    scripted->DeleteThis();
}

} // namespace
