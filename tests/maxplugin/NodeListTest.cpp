/*
 * Checks how readNodeList fills an ExcludedNodes from a node table and a flag held in one
 * parameter block. A small hierarchy and a table with a gap and a repeat are read twice, with the
 * flag on and then off, each time into a new ExcludedNodes.
 */
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "maxApi/RenderParams.h"

namespace Nuvela {
namespace {

using namespace hosttest;

TEST(NodeList, ReadsListedNodesWithTheirDescendants) {
    auto* owner = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
    ASSERT_NE(owner, nullptr);
    IParamBlock2* pb = owner->pblock;
    INode* group = host::createNode(nullptr, L"Group");
    INode* member = host::createNode(nullptr, L"Member");
    INode* leaf = host::createNode(nullptr, L"Leaf");
    INode* other = host::createNode(nullptr, L"Other");
    group->AttachChild(member);
    member->AttachChild(leaf);
    INode* list[] = {group, nullptr, other, other};
    pb->Append(kNodeTab, 4, list);
    pb->SetValue(kBool, 0, 1);

    ExcludedNodes out;
    readNodeList(pb, kNodeTab, kBool, out);
    EXPECT_TRUE(out.include);
    // Four entries give five handles: group brings member and leaf, the null entry adds nothing,
    // and other stays twice.
    const std::vector<INode*> expected = {group, member, leaf, other, other};
    ASSERT_EQ(out.nodes.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < out.nodes.size(); ++i) EXPECT_EQ(out.nodes[i], nodeHandle(expected[static_cast<size_t>(i)])) << i;

    pb->SetValue(kBool, 0, 0);
    ExcludedNodes excluded;
    readNodeList(pb, kNodeTab, kBool, excluded);
    EXPECT_FALSE(excluded.include);
    host::clearScene();
    owner->DeleteMe();
}

} // namespace
} // namespace Nuvela
