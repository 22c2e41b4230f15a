/*
 * Drives the host's modal dialog loop, and the exclusion-list dialog that runs on it, without a
 * user. A test queues a script and then makes the blocking call; the script gets the open dialog,
 * clicks its buttons and reads its lists, and the call returns once the dialog has ended. Scripts
 * must therefore be queued before the call that is to consume them. The exclusion tests judge the
 * outcome by the ExclList they passed in, which takes the edits on OK and keeps its contents on
 * cancel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExclusionDialog.h"
#include "HostTestSupport.h"
#include "ModalDialog.h"

namespace {

namespace ex = host::exclusion;

// Returns the texts in list box order, so comparisons against it check the order as well as the
// contents. The id has to exist in the dialog, because the result of GetDlgItem is dereferenced
// directly.
std::vector<std::wstring> itemTexts(HWND dlg, int id) {
    std::vector<std::wstring> out;
    for (const auto& [text, data] : GetDlgItem(dlg, id)->items) {
        out.push_back(text);
    }
    return out;
}

// Selects the named items of a list box, as a user's clicks would.
void selectItems(HWND dlg, int id, const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names) {
        // A failed assertion leaves only this helper; the script that called it carries on with
        // whatever was selected so far.
        ASSERT_TRUE(host::selectListItem(dlg, id, name)) << std::string(name.begin(), name.end());
    }
}

enum { kModalDlg = 7100 };

// The modal loop: the script acts on the open dialog; the result is what EndDialog was given;
// without a script (or when the script leaves it open) the dialog hears IDCANCEL; the dialog
// is gone afterwards.
TEST(ModalDialogs, ScriptsActAndTheResultComesFromEndDialog) {
    host::clearModalScripts();
    // Button 5 is the one the handler below records without ending the dialog, which the
    // open-dialog case relies on.
    host::registerDialogTemplate(nullptr, kModalDlg, {{5, host::ControlKind::Button, L"Apply"},
                                                      {7, host::ControlKind::Button, L"Done"},
                                                      {IDOK, host::ControlKind::Button, L"OK"}});
    std::vector<int> commands;
    HWND seen = nullptr;
    bool endAtInit = false;
    // One handler serves all the runs and captures by reference, so commands has to be cleared
    // between runs while endAtInit switches its behaviour.
    auto handler = [&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            seen = dlg;
            if (endAtInit) {
                EndDialog(dlg, 42);
            }
        } else if (msg == WM_COMMAND) {
            // The low word of wParam carries the control id; the high word holds the notification
            // code.
            commands.push_back(LOWORD(w));
            if (LOWORD(w) == IDOK || LOWORD(w) == 7) {
                EndDialog(dlg, LOWORD(w));
                EndDialog(dlg, 99); // the first result holds
            }
        }
        return TRUE;
    };
    HWND during = nullptr;
    host::queueModalScript([&](HWND dlg) {
        during = dlg;
        EXPECT_TRUE(IsWindow(dlg));
        EXPECT_TRUE(host::clickButton(dlg, 7));
    });
    EXPECT_EQ(host::runModalDialog(nullptr, kModalDlg, nullptr, handler, 0), 7);
    // The script and the handler must have been given the same window.
    EXPECT_EQ(during, seen);
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(commands, std::vector<int>({7}));

    // No script: cancelled as with Escape; a handler that ignores it still ends with IDCANCEL.
    commands.clear();
    EXPECT_EQ(host::runModalDialog(nullptr, kModalDlg, nullptr, handler, 0), IDCANCEL);
    EXPECT_EQ(commands, std::vector<int>({IDCANCEL}));

    // A script that leaves the dialog open.
    commands.clear();
    host::queueModalScript([](HWND dlg) { host::clickButton(dlg, 5); });
    EXPECT_EQ(host::runModalDialog(nullptr, kModalDlg, nullptr, handler, 0), IDCANCEL);
    // The click from the script comes first, then the cancel that the loop sends because the
    // dialog is still open.
    EXPECT_EQ(commands, std::vector<int>({5, IDCANCEL}));

    // A dialog that ends while it starts takes no script: the queued one waits for the next.
    endAtInit = true;
    commands.clear();
    host::queueModalScript([](HWND dlg) { host::clickButton(dlg, IDOK); });
    EXPECT_EQ(host::runModalDialog(nullptr, kModalDlg, nullptr, handler, 0), 42);
    // Neither the queued script nor an IDCANCEL may reach a dialog that ended during
    // WM_INITDIALOG.
    EXPECT_TRUE(commands.empty());
    endAtInit = false;
    // No new script is queued here: the IDOK comes from the one left over by the previous run.
    EXPECT_EQ(host::runModalDialog(nullptr, kModalDlg, nullptr, handler, 0), IDOK);

    // Only a running modal dialog can be ended.
    HWND modeless = CreateDialogParam(nullptr, kModalDlg, nullptr, nullptr, 0);
    EXPECT_FALSE(EndDialog(modeless, IDOK));
    EXPECT_FALSE(EndDialog(nullptr, IDOK));
    // No modal loop owns this window, so the test has to destroy it.
    DestroyWindow(modeless);
}

// Gives each test a scene of four nodes, with D a child of C, and an empty script queue. Both are
// global host state, so they are cleared before and after a test.
class ExclusionDialog : public ::testing::Test {
protected:
    void SetUp() override {
        host::clearScene();
        host::clearModalScripts();
        a = host::createNode(nullptr, L"A");
        b = host::createNode(nullptr, L"B");
        c = host::createNode(nullptr, L"C");
        d = host::createNode(nullptr, L"D");
        c->AttachChild(d, FALSE); // nested nodes are listed too
    }
    void TearDown() override {
        // Drops a script that a failed test never consumed, which would otherwise act on the next
        // test's dialog.
        host::clearModalScripts();
        host::clearScene();
    }
    // Keeps the order of the list, so the tests can tell {c, a} from {a, c}.
    std::vector<INode*> nodes(const ExclList& l) {
        std::vector<INode*> out;
        for (int i = 0; i < l.Count(); ++i) {
            out.push_back(l[i]);
        }
        return out;
    }
    INode *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(ExclusionDialog, ShowsTheListAndTheRestOfTheSceneAndConfirmsTheEdits) {
    ExclList list;
    list.AddNode(b);
    host::queueModalScript([](HWND dlg) {
        EXPECT_EQ(itemTexts(dlg, ex::kChosenList), std::vector<std::wstring>({L"B"}));
        EXPECT_EQ(itemTexts(dlg, ex::kSceneList), std::vector<std::wstring>({L"A", L"C", L"D"}));
        EXPECT_EQ(IsDlgButtonChecked(dlg, ex::kExclude), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, ex::kInclude), BST_UNCHECKED);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, ex::kBoth))); // no affect choice asked for
        // D is named first, yet the nodes arrive as A, D: adding follows the order of the list
        // box, not the order of selection.
        selectItems(dlg, ex::kSceneList, {L"D", L"A"});
        ASSERT_TRUE(host::clickButton(dlg, ex::kAdd));
        EXPECT_EQ(itemTexts(dlg, ex::kChosenList), std::vector<std::wstring>({L"B", L"A", L"D"}));
        EXPECT_EQ(itemTexts(dlg, ex::kSceneList), std::vector<std::wstring>({L"C"}));
        selectItems(dlg, ex::kChosenList, {L"B"});
        ASSERT_TRUE(host::clickButton(dlg, ex::kRemove));
        // B returns to its place ahead of C instead of being appended.
        EXPECT_EQ(itemTexts(dlg, ex::kSceneList), std::vector<std::wstring>({L"B", L"C"}));
        ASSERT_TRUE(host::clickButton(dlg, ex::kInclude));
        EXPECT_EQ(IsDlgButtonChecked(dlg, ex::kExclude), BST_UNCHECKED);
        ASSERT_TRUE(host::clickButton(dlg, IDOK));
    });
    EXPECT_TRUE(GetCOREInterface()->DoExclusionListDialog(&list, FALSE));
    EXPECT_EQ(nodes(list), std::vector<INode*>({a, d}));
    EXPECT_TRUE(list.TestFlag(NT_INCLUDE));
    // Both affect flags are still set after OK, as the dialog offered no choice that could change
    // them.
    EXPECT_TRUE(list.TestFlag(NT_AFFECT_ILLUM));
    EXPECT_TRUE(list.TestFlag(NT_AFFECT_SHADOWCAST));
    EXPECT_FALSE(GetCOREInterface()->DoExclusionListDialog(nullptr, FALSE));
}

TEST_F(ExclusionDialog, CancellingOrClosingKeepsTheList) {
    // The first pass edits and then cancels; the second queues no script, so the loop itself
    // cancels the dialog.
    for (const bool script : {true, false}) {
        SCOPED_TRACE(script ? "cancelled" : "closed headless");
        ExclList list;
        list.AddNode(c);
        // C goes in before A, so a list rebuilt in scene order would fail the comparison below.
        list.AddNode(a);
        list.SetFlag(NT_INCLUDE);
        if (script) {
            host::queueModalScript([](HWND dlg) {
                // Touches the nodes, the include mode and the affect choice before cancelling, so
                // an edit written to the list too early shows up in one of the checks.
                ASSERT_TRUE(host::clickButton(dlg, ex::kClear));
                EXPECT_TRUE(itemTexts(dlg, ex::kChosenList).empty());
                ASSERT_TRUE(host::clickButton(dlg, ex::kExclude));
                ASSERT_TRUE(host::clickButton(dlg, ex::kIllumination));
                ASSERT_TRUE(host::clickButton(dlg, IDCANCEL));
            });
        }
        EXPECT_FALSE(GetCOREInterface()->DoExclusionListDialog(&list, TRUE));
        EXPECT_EQ(nodes(list), std::vector<INode*>({c, a}));
        EXPECT_TRUE(list.TestFlag(NT_INCLUDE));
        EXPECT_TRUE(list.TestFlag(NT_AFFECT_ILLUM));
        EXPECT_TRUE(list.TestFlag(NT_AFFECT_SHADOWCAST));
    }
}

// With the affect choice offered, the radio buttons show the list's flags and set them.
TEST_F(ExclusionDialog, AffectChoiceSetsIlluminationAndShadowFlags) {
    struct Case {
        int button;
        bool illum, shadow;
    };
    // From the illumination-only start, the first case must change nothing, the second swaps both
    // flags and the third adds shadow casting.
    for (const Case& k : {Case {ex::kIllumination, true, false}, Case {ex::kShadowCasting, false, true}, Case {ex::kBoth, true, true}}) {
        SCOPED_TRACE(k.button);
        ExclList list;
        list.SetFlag(NT_AFFECT_SHADOWCAST, FALSE); // starts as illumination only
        host::queueModalScript([k](HWND dlg) {
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, ex::kBoth)));
            EXPECT_EQ(IsDlgButtonChecked(dlg, ex::kIllumination), BST_CHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg, ex::kBoth), BST_UNCHECKED);
            ASSERT_TRUE(host::clickButton(dlg, k.button));
            ASSERT_TRUE(host::clickButton(dlg, IDOK));
        });
        EXPECT_TRUE(GetCOREInterface()->DoExclusionListDialog(&list, TRUE));
        // Comparing with 0 turns any nonzero flag result into true before it is matched against a
        // bool.
        EXPECT_EQ(list.TestFlag(NT_AFFECT_ILLUM) != 0, k.illum);
        EXPECT_EQ(list.TestFlag(NT_AFFECT_SHADOWCAST) != 0, k.shadow);
        EXPECT_FALSE(list.TestFlag(NT_INCLUDE));
    }
}

} // namespace
