#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ExclusionDialog.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "ModalDialog.h"
#include "Notify.h"
#include "ParamBlock2.h"
#include "SceneFile.h"
#include "UtilFunctions.h"
#include "scene/primitives/Box.h"

namespace {

bool near(const Point3& a, const Point3& b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-4f; }

// The window draws the box in one call, and what appears is exactly the twelve edges of the
// box (each once, in either direction) in the window's transform and line colour, also when
// the box is flat.
TEST(WireBox, DrawsTheTwelveEdgesInTheWindowsTransformAndColour) {
    Matrix3 turned;
    turned.RotateX(0.3f);
    turned.RotateZ(-1.1f);
    turned.Translate(Point3(5, 6, -7));
    struct Case {
        const char* name;
        Nuvela::Pos min, max;
        Matrix3 tm;
    };
    const Case cases[] = {
        {"unit cube", {0, 0, 0}, {1, 1, 1}, Matrix3()},
        {"uneven box, turned and moved", {-2, 1, 0.5f}, {3, 4, 6}, turned},
        {"flat box", {-1, -2, 3}, {1, 2, 3}, turned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::RecordingGraphicsWindow gw;
        gw.setTransform(c.tm);
        gw.setColor(LINE_COLOR, 0.2f, 0.4f, 0.8f);
        const Nuvela::Box box {c.min, c.max};
        Nuvela::drawWireBox(&gw, box);

        ASSERT_EQ(gw.polylines().size(), 1u);
        const host::PolylineCall& call = gw.polylines()[0];
        EXPECT_EQ(call.points.size(), 16u);
        EXPECT_TRUE(call.colors.empty());
        EXPECT_FALSE(call.closed);
        EXPECT_EQ(call.edgeFlags, std::vector<int>({1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0}));

        // The edges join corners that differ on one axis.
        std::vector<std::pair<Point3, Point3>> edges;
        for (int i = 0; i < 8; ++i) {
            for (int bit : {1, 2, 4}) {
                if (!(i & bit)) {
                    const Nuvela::Pos p = box.corner(i), q = box.corner(i | bit);
                    edges.push_back({Point3(p.x, p.y, p.z) * c.tm, Point3(q.x, q.y, q.z) * c.tm});
                }
            }
        }
        const std::vector<host::DrawnLine> lines = gw.lines();
        ASSERT_EQ(lines.size(), 12u);
        for (const host::DrawnLine& line : lines) {
            const auto match = std::find_if(edges.begin(), edges.end(), [&](const auto& e) {
                return (near(line.from, e.first) && near(line.to, e.second)) || (near(line.from, e.second) && near(line.to, e.first));
            });
            ASSERT_NE(match, edges.end()) << "a line that is no edge, or an edge drawn twice";
            edges.erase(match);
            EXPECT_TRUE(near(line.color, Point3(0.2f, 0.4f, 0.8f)));
        }
    }
    Nuvela::drawWireBox(nullptr, Nuvela::Box {}); // no window: nothing to draw into
}

enum : ParamID { kNodes = 1, kInclude = 2 };

ParamBlockDesc2& listBlockDesc() {
    static ParamBlockDesc2* desc = [] {
        auto* d = new ParamBlockDesc2(0, L"ListPb", 0, nullptr, 0);
        d->AddParam(kNodes, L"excludeList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        d->AddParam(kInclude, L"includeMod", TYPE_BOOL, P_ANIMATABLE, 0).Default(false);
        return d;
    }();
    return *desc;
}

// A block with a node list and its include flag, in a scene of four nodes.
class ExclusionList : public ::testing::Test {
protected:
    void SetUp() override {
        host::clearScene();
        host::clearModalScripts();
        for (const wchar_t* name : {L"A", L"B", L"C", L"D"}) {
            scene.push_back(host::createNode(nullptr, name));
        }
        pb = CreateParameterBlock2(&listBlockDesc(), nullptr);
    }
    void TearDown() override {
        AnimateOff();
        GetCOREInterface()->SetTime(0);
        host::clearModalScripts();
        pb->DeleteMe();
        host::clearScene();
    }
    // Scene node indices; -1 leaves an entry empty.
    void setTable(const std::vector<int>& indices) {
        pb->SetCount(kNodes, static_cast<int>(indices.size()));
        for (size_t i = 0; i < indices.size(); ++i) {
            INode* n = indices[i] < 0 ? nullptr : scene[static_cast<size_t>(indices[i])];
            pb->SetValue(kNodes, 0, n, static_cast<int>(i));
        }
    }
    std::vector<INode*> table() {
        std::vector<INode*> out;
        for (int i = 0; i < pb->Count(kNodes); ++i) {
            out.push_back(pb->GetINode(kNodes, 0, i));
        }
        return out;
    }
    std::vector<INode*> nodes(const std::vector<int>& indices) {
        std::vector<INode*> out;
        for (int i : indices) {
            out.push_back(scene[static_cast<size_t>(i)]);
        }
        return out;
    }
    std::vector<INode*> scene;
    IParamBlock2* pb = nullptr;
};

std::vector<std::wstring> itemTexts(HWND dlg, int id) {
    std::vector<std::wstring> out;
    for (const auto& item : GetDlgItem(dlg, id)->items) {
        out.push_back(item.first);
    }
    return out;
}

void select(HWND dlg, int id, const std::wstring& name) { ASSERT_TRUE(host::selectListItem(dlg, id, name)); }

// What the dialog shows for the block, what the user does, and what the block holds after.
TEST_F(ExclusionList, EditsTheBlocksListThroughTheDialog) {
    namespace ex = host::exclusion;
    using Script = std::function<void(HWND)>;
    struct Case {
        const char* name;
        std::vector<int> table;
        bool include;
        std::vector<std::wstring> shown;
        Script user; // null: the dialog is closed unanswered
        std::vector<int> after;
        bool includeAfter;
    };
    const Case cases[] = {
        {"a node listed twice is shown and kept once", {1, 0, 1}, false, {L"B", L"A"},
         [](HWND dlg) { host::clickButton(dlg, IDOK); }, {1, 0}, false},
        {"an empty entry is dropped", {0, -1, 2}, false, {L"A", L"C"},
         [](HWND dlg) { host::clickButton(dlg, IDOK); }, {0, 2}, false},
        {"nodes added and removed, include chosen", {0, 1}, false, {L"A", L"B"},
         [](HWND dlg) {
             select(dlg, ex::kSceneList, L"D");
             host::clickButton(dlg, ex::kAdd);
             select(dlg, ex::kChosenList, L"A");
             host::clickButton(dlg, ex::kRemove);
             host::clickButton(dlg, ex::kInclude);
             host::clickButton(dlg, IDOK);
         },
         {1, 3}, true},
        {"exclude chosen, every node removed", {2}, true, {L"C"},
         [](HWND dlg) {
             host::clickButton(dlg, ex::kClear);
             host::clickButton(dlg, ex::kExclude);
             host::clickButton(dlg, IDOK);
         },
         {}, false},
        {"cancel keeps both parameters", {1, 0, 1}, true, {L"B", L"A"},
         [](HWND dlg) {
             host::clickButton(dlg, ex::kClear);
             host::clickButton(dlg, ex::kExclude);
             host::clickButton(dlg, IDCANCEL);
         },
         {1, 0, 1}, true},
        {"closed unanswered keeps both parameters", {3, 3}, false, {L"D"}, nullptr, {3, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTable(c.table);
        pb->SetValue(kInclude, 0, c.include);
        bool opened = false;
        host::queueModalScript([&](HWND dlg) {
            opened = true;
            EXPECT_EQ(itemTexts(dlg, ex::kChosenList), c.shown);
            EXPECT_EQ(IsDlgButtonChecked(dlg, ex::kInclude), c.include ? BST_CHECKED : BST_UNCHECKED);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, ex::kIllumination))); // no shadow option
            if (c.user) {
                c.user(dlg);
            }
        });
        Nuvela::editExclusionList(pb, kNodes, kInclude);
        EXPECT_TRUE(opened);
        EXPECT_EQ(table(), nodes(c.after));
        EXPECT_EQ(pb->GetInt(kInclude, 0), c.includeAfter ? 1 : 0);
    }
}

// The flag is read at time 0 and written at the current time (a key while animating).
TEST_F(ExclusionList, ReadsTheFlagAtTimeZeroAndWritesItAtTheCurrentTime) {
    setTable({0});
    AnimateOn();
    pb->SetValue(kInclude, 0, true);
    pb->SetValue(kInclude, 160, false);
    GetCOREInterface()->SetTime(160);
    host::queueModalScript([](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, host::exclusion::kInclude), BST_CHECKED);
        host::clickButton(dlg, host::exclusion::kInclude);
        host::clickButton(dlg, IDOK);
    });
    Nuvela::editExclusionList(pb, kNodes, kInclude);
    EXPECT_EQ(pb->GetInt(kInclude, 0), 1);
    EXPECT_EQ(pb->GetInt(kInclude, 160), 1);
}

} // namespace
