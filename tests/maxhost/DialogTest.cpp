#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "win/RecordingHostUi.h"

using namespace hosttest;

namespace {

enum { kDlg = 7000, kUseLimit = 7001, kLimitEdit = 7002, kMode = 7003, kModeText = 7004, kApply = 7005 };

// A plug-in style dialog procedure: the limit edit is enabled only while "use limit" is
// checked; the mode combo fills the text beside it; Apply asks for confirmation.
INT_PTR CALLBACKish(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        // Each item carries a number apart from its position: item 0 has 10 and item 1 has 20.
        SendDlgItemMessage(hWnd, kMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Fast"));
        SendDlgItemMessage(hWnd, kMode, CB_SETITEMDATA, 0, 10);
        SendDlgItemMessage(hWnd, kMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Exact"));
        SendDlgItemMessage(hWnd, kMode, CB_SETITEMDATA, 1, 20);
        SendDlgItemMessage(hWnd, kMode, CB_SETCURSEL, 1, 0);
        // Checking a box or selecting an item from code sends no WM_COMMAND, so the edit's
        // disabled state and the text "20" have to be set here by hand to match.
        CheckDlgButton(hWnd, kUseLimit, BST_UNCHECKED);
        EnableWindow(GetDlgItem(hWnd, kLimitEdit), FALSE);
        SetDlgItemText(hWnd, kModeText, L"20");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kUseLimit) {
            // Reads the state after the click, so the box must have toggled before this command
            // arrives.
            EnableWindow(GetDlgItem(hWnd, kLimitEdit), IsDlgButtonChecked(hWnd, kUseLimit) == BST_CHECKED);
        } else if (LOWORD(wParam) == kMode && HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessage(hWnd, kMode, CB_GETCURSEL, 0, 0);
            const LRESULT data = SendDlgItemMessage(hWnd, kMode, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
            // Shows the number attached to the item, not its index: choosing item 0 writes 10.
            SetDlgItemInt(hWnd, kModeText, static_cast<UINT>(data), FALSE);
        } else if (LOWORD(wParam) == kApply) {
            if (MessageBox(hWnd, L"Apply the limit?", L"Nuvela", MB_YESNO | MB_ICONQUESTION) == IDYES) {
                // Leaves a mark in the window's user data that the test reads to see that Yes
                // reached this procedure.
                SetWindowLongPtr(hWnd, GWLP_USERDATA, 1);
            }
        }
        return TRUE;
    case WM_DESTROY:
        SetWindowText(hWnd, L"destroyed");
        return TRUE;
    }
    return FALSE;
}

TEST(Dialogs, EnableRulesAndValuesAfterInitAndCommands) {
    host::registerDialogTemplate(nullptr, kDlg, {{kUseLimit, host::ControlKind::CheckBox, L"Use limit"},
                                                 {kLimitEdit, host::ControlKind::Edit, L""},
                                                 {kMode, host::ControlKind::ComboBox, L""},
                                                 {kModeText, host::ControlKind::Static, L""},
                                                 {kApply, host::ControlKind::Button, L"Apply"}});
    Nuvela::Win::RecordingHostUi ui;
    // Must be in place before Apply is clicked, so that the message box is answered from the
    // queue.
    Nuvela::Win::ScopedHostUi scoped(ui);
    HWND dlg = CreateDialogParam(nullptr, kDlg, nullptr, CALLBACKish, 0);
    ASSERT_TRUE(IsWindow(dlg));
    // After WM_INITDIALOG.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kLimitEdit)));
    EXPECT_EQ(SendDlgItemMessage(dlg, kMode, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessage(dlg, kMode, CB_GETCURSEL, 0, 0), 1);
    wchar_t text[32];
    GetDlgItemText(dlg, kModeText, text, 32);
    EXPECT_STREQ(text, L"20");
    EXPECT_EQ(GetDlgItem(dlg, 9999), nullptr); // a template knows its controls
    // WM_COMMAND from the user.
    ASSERT_TRUE(host::clickButton(dlg, kUseLimit));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kLimitEdit)));
    // The second click unchecks the box, which disables the edit again.
    ASSERT_TRUE(host::clickButton(dlg, kUseLimit));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kLimitEdit)));
    EXPECT_FALSE(host::setEditText(dlg, kLimitEdit, L"5")); // disabled controls take no input
    ASSERT_TRUE(host::selectComboItem(dlg, kMode, 0));
    GetDlgItemText(dlg, kModeText, text, 32);
    EXPECT_STREQ(text, L"10");
    // The combo has two items, so index 5 is refused and no command is sent.
    EXPECT_FALSE(host::selectComboItem(dlg, kMode, 5));
    // The message box goes through HostUi, never blocks, and is recorded.
    ui.queueMessageAnswer(Nuvela::Win::MessageAnswer::Yes);
    ASSERT_TRUE(host::clickButton(dlg, kApply));
    EXPECT_EQ(GetWindowLongPtr(dlg, GWLP_USERDATA), 1);
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_EQ(ui.messageBoxes()[0].request.caption, L"Nuvela");
    EXPECT_EQ(ui.messageBoxes()[0].request.buttons, Nuvela::Win::MessageButtons::YesNo);
    EXPECT_EQ(host::messageBoxes().back().answer, IDYES);
    // The four are two clicks on the check box, one combo selection and one click on Apply. The
    // refused edit and the refused combo index add none.
    EXPECT_EQ(dlg->countMessages(WM_COMMAND), 4); // refused input sends nothing
    // Posted messages wait for the pump.
    PostMessage(dlg, WM_COMMAND, MAKEWPARAM(kUseLimit, BN_CLICKED), 0);
    // Changes the box without running the procedure. The edit therefore stays disabled until the
    // pump delivers the posted click, and the procedure then sees a checked box.
    CheckDlgButton(dlg, kUseLimit, BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kLimitEdit)));
    EXPECT_EQ(host::pumpMessages(), 1);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kLimitEdit)));
    int children = 0;
    // The callback returns TRUE to continue the enumeration and counts through the pointer passed
    // as LPARAM.
    EnumChildWindows(dlg, [](HWND, LPARAM l) { ++*reinterpret_cast<int*>(l); return TRUE; }, reinterpret_cast<LPARAM>(&children));
    EXPECT_EQ(children, 5);
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_FALSE(IsWindow(dlg));
    // A destroyed window takes no more messages, so posting reports failure.
    EXPECT_FALSE(PostMessage(dlg, WM_PAINT, 0, 0));
}

// A rollout's user procedure: records what it hears and keeps a control disabled.
class RolloutProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        // Recorded before anything else, so the order of the list is the order in which messages
        // arrived.
        messages.push_back({msg, LOWORD(wParam)});
        if (msg == WM_INITDIALOG) {
            // The map made its controls before the procedure sees WM_INITDIALOG.
            spinnerAtInit = GetISpinner(GetDlgItem(hWnd, 5002))->GetFVal();
            // Enable takes the parameter's id, not the control's; the control that shows this
            // parameter is 5004.
            map->Enable(kBool, FALSE);
        }
        return TRUE;
    }
    // Counts instead of deleting, because the test keeps this object on the stack. The count shows
    // that the map gave it up exactly once.
    void DeleteThis() override { ++deleted; }
    // The message and the low word of wParam, which for the spinner messages is the control id.
    std::vector<std::pair<UINT, int>> messages;
    // Stays -1 if WM_INITDIALOG never arrives; the limits of the parameter do not matter for this
    // mark.
    float spinnerAtInit = -1;
    int deleted = 0;
};

TEST(Dialogs, AutomaticRolloutBindsControlsToTheBlock) {
    auto* owner = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
    IParamBlock2* pb = owner->pblock;
    RolloutProc proc;
    // The controls are bound by id: 5001 and 5002 are the edit and spinner of kFloat, 5003 the
    // combo of kInt, 5004 the check box of kBool, 5005 the swatch of kColor and 5006 the button of
    // kTexmap.
    IParamMap2* map = CreateCPParamMap2(0, pb, GetCOREInterface(), nullptr, 5000, L"Main", 0, &proc);
    HWND hw = map->GetHWnd();
    // The spinner already held the parameter's value when the procedure first ran, which is what
    // lets a procedure read controls in WM_INITDIALOG.
    EXPECT_FLOAT_EQ(proc.spinnerAtInit, 0.25f);
    ASSERT_FALSE(proc.messages.empty());
    EXPECT_EQ(proc.messages[0].first, WM_INITDIALOG);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hw, 5004)));
    // Controls show the values and the limits of the parameters.
    ISpinnerControl* spin = GetISpinner(GetDlgItem(hw, 5002));
    EXPECT_FLOAT_EQ(spin->GetFMax(), 1.0f);
    EXPECT_FLOAT_EQ(spin->GetResetValue(), 0.25f);
    EXPECT_EQ(GetDlgItem(hw, 5002)->tooltip, L"A float");
    wchar_t text[32];
    GetWindowText(GetDlgItem(hw, 5001), text, 32);
    EXPECT_STREQ(text, L"0.250");
    EXPECT_EQ(GetDlgItem(hw, 5003)->selection, 1); // value 3 is the second item
    EXPECT_EQ(GetDlgItem(hw, 5004)->check, 1);
    EXPECT_EQ(GetDlgItem(hw, 5006)->text, L"None");
    // A user drag sets the parameter (clamped by the spinner), and the procedure hears it.
    ASSERT_TRUE(host::dragSpinner(hw, 5002, 3.0f));
    // The drag asked for 3.0, but the spinner stops at its maximum of 1.0, and that is what
    // reaches the block.
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 1.0f);
    // The procedure hears both the change during the drag and the release of the button at its
    // end.
    EXPECT_NE(std::find(proc.messages.begin(), proc.messages.end(), std::make_pair(CC_SPINNER_CHANGE, 5002)), proc.messages.end());
    EXPECT_NE(std::find(proc.messages.begin(), proc.messages.end(), std::make_pair(CC_SPINNER_BUTTONUP, 5002)), proc.messages.end());
    ASSERT_TRUE(host::resetSpinner(hw, 5002));
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.25f);
    ASSERT_TRUE(host::setEditText(hw, 5001, L"0.5"));
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.5f);
    ASSERT_TRUE(host::selectComboItem(hw, 5003, 2));
    // The combo translates positions into values: the third item, index 2, stands for 7, as index
    // 1 stood for 3 above.
    EXPECT_EQ(pb->GetInt(kInt), 7);
    ASSERT_TRUE(host::pickColor(hw, 5005, AColor(0.f, 1.f, 0.f)));
    EXPECT_EQ(pb->GetColor(kColor), Color(0.f, 1.f, 0.f));
    // Values set in code reach the controls; a silent spinner set tells nobody.
    const size_t heard = proc.messages.size();
    // Setting the block updates the open spinner without a message to the procedure, so a
    // procedure that writes parameters is not called back by its own change.
    pb->SetValue(kFloat, 0, 0.125f);
    EXPECT_FLOAT_EQ(spin->GetFVal(), 0.125f);
    spin->SetValue(0.3f, FALSE);
    // Covers both steps: the value set through the block and the silent one on the spinner. The
    // second did not reach the block either, which still holds 0.125.
    EXPECT_EQ(proc.messages.size(), heard);
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.125f);
    pb->SetValue(kTexmap, 0, new TestMap());
    EXPECT_EQ(GetDlgItem(hw, 5006)->text, L"TestMap");
    const int before = map->invalidations();
    // Invalidating through the descriptor must reach the open map, and just once.
    ownerBlockDesc().InvalidateUI();
    EXPECT_EQ(map->invalidations(), before + 1);
    // The map goes before its block. The procedure hears WM_DESTROY as its last message and is
    // then released through DeleteThis.
    DestroyCPParamMap2(map);
    EXPECT_EQ(proc.messages.back().first, WM_DESTROY);
    EXPECT_EQ(proc.deleted, 1);
    owner->DeleteMe();
}

// A pick button that adds to a node list keeps its template's caption whatever the list holds;
// one for a single node shows that node's name, "None" without one.
// A list box of several selected lines and one of a single line, as a user and the program
// select in them.
TEST(Dialogs, ListBoxesSelectSeveralLinesOrOne) {
    enum { kDialog = 7200, kSeveral = 7201, kOne = 7202 };
    // The first list takes the template's default and accepts several selected lines; the second
    // asks for a single one.
    host::registerDialogTemplate(nullptr, kDialog,
                                 {{kSeveral, host::ControlKind::ListBox, L""},
                                  {kOne, host::ControlKind::ListBox, L"", L"", host::ListSelection::Single}});
    HWND dlg = CreateDialogParam(nullptr, kDialog, nullptr, nullptr, 0);
    ASSERT_TRUE(IsWindow(dlg));
    // Draws the selection as text, one character per line, so ".*.*" means the second and fourth
    // of four lines are selected. An error result is negative and counts as not selected.
    const auto selectedLines = [&](int id) {
        std::string lines;
        for (int i = 0; i < SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0); ++i)
            lines += SendDlgItemMessage(dlg, id, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? '*' : '.';
        return lines;
    };
    // Both lists get the same four lines and the same two selections, "b" then "d", so a different
    // outcome comes from the selection mode alone.
    for (int id : {kSeveral, kOne}) {
        for (const wchar_t* line : {L"a", L"b", L"c", L"d"}) SendDlgItemMessage(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        ASSERT_TRUE(host::selectListItem(dlg, id, L"b"));
        ASSERT_TRUE(host::selectListItem(dlg, id, L"d"));
    }
    EXPECT_EQ(selectedLines(kSeveral), ".*.*");
    EXPECT_EQ(SendDlgItemMessage(dlg, kSeveral, LB_GETSELCOUNT, 0, 0), 2);
    // One line: the second selected takes the place of the first.
    EXPECT_EQ(selectedLines(kOne), "...*");
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETCURSEL, 0, 0), 3);
    // What only a list of several lines takes.
    int chosen[4] = {};
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETSELCOUNT, 0, 0), LB_ERR);
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(chosen)), LB_ERR);
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_SETSEL, TRUE, 0), LB_ERR);
    EXPECT_EQ(selectedLines(kOne), "...*");
    // The selected line keeps its selection as lines before it come and go; removed, none is left.
    SendDlgItemMessage(dlg, kOne, LB_DELETESTRING, 0, 0);
    // Removing "a" moves the selected "d" from index 3 to 2, and inserting "e" in front moves it
    // back to 3. The selection belongs to the line, not to the index.
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETCURSEL, 0, 0), 2);
    SendDlgItemMessage(dlg, kOne, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"e"));
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(selectedLines(kOne), "...*");
    // Deletes the selected line itself. The selection must not pass to a neighbour.
    SendDlgItemMessage(dlg, kOne, LB_DELETESTRING, 3, 0);
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(selectedLines(kOne), "...");
    // The program's selection, and a click, also stand alone.
    SendDlgItemMessage(dlg, kOne, LB_SETCURSEL, 1, 0);
    EXPECT_EQ(selectedLines(kOne), ".*.");
    ASSERT_TRUE(host::selectListLine(dlg, kOne, 2));
    EXPECT_EQ(selectedLines(kOne), "..*");
    ASSERT_TRUE(host::clearListSelection(dlg, kOne));
    EXPECT_EQ(SendDlgItemMessage(dlg, kOne, LB_GETCURSEL, 0, 0), LB_ERR);
    DestroyWindow(dlg);
}

TEST(Dialogs, PickButtonsOfNodeListsKeepTheirCaption) {
    enum : ParamID { kList = 1, kOne = 2 };
    enum { kDialog = 6100, kAdd = 6101, kPick = 6102 };
    // The descriptor lives on the stack, so the map and the block made from it have to be gone
    // before the test returns.
    ParamBlockDesc2 desc(0, L"PickPb", 0, nullptr, P_AUTO_UI, 1, 0);
    desc.AddRollout(0, kDialog, L"Pick");
    // kList is a table that starts empty and kOne a single node; both use a pick button, and that
    // difference decides which caption the button shows.
    desc.AddParam(kList, L"nodeList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).TabSize(0).PickNodeButton(kAdd);
    desc.AddParam(kOne, L"node", TYPE_INODE, 0, 0).PickNodeButton(kPick);
    host::registerDialogTemplate(nullptr, kDialog, {{kAdd, host::ControlKind::CustButton, L"+"}, {kPick, host::ControlKind::CustButton, L""}});
    IParamBlock2* pb = CreateParameterBlock2(&desc, nullptr);
    IParamMap2* map = CreateCPParamMap2(0, pb, GetCOREInterface(), nullptr, kDialog, L"Pick", 0, nullptr);
    HWND hw = map->GetHWnd();
    auto* first = new TestNode();
    first->SetName(L"Box01");
    auto* second = new TestNode();
    second->SetName(L"Sphere01");
    // The cases build on each other: the second fills the list and the pick, the third clears what
    // the second set. Their order must be kept.
    const struct {
        const char* what;
        std::function<void()> change;
        const wchar_t* pick;
    } cases[] = {
        {"empty", [] {}, L"None"},
        {"two in the list, one picked", [&] {
             INode* nodes[] = {first, second};
             pb->Append(kList, 2, nodes);
             pb->SetValue(kOne, 0, second);
         }, L"Sphere01"},
        {"the list emptied, the pick cleared", [&] {
             pb->SetCount(kList, 0);
             // The cast selects the overload for nodes; a bare nullptr would not say which pointer
             // type is meant.
             pb->SetValue(kOne, 0, static_cast<INode*>(nullptr));
         }, L"None"},
    };
    for (const auto& c : cases) {
        c.change();
        // Refreshes the rollout after the change. The list's button must still read "+", while the
        // single pick follows its node.
        map->UpdateUI(0);
        EXPECT_EQ(GetDlgItem(hw, kAdd)->text, L"+") << c.what;
        EXPECT_EQ(GetDlgItem(hw, kPick)->text, c.pick) << c.what;
    }
    // Taken down from the outside in: the map shows the block, and the block may still refer to
    // the nodes.
    DestroyCPParamMap2(map);
    pb->DeleteMe();
    first->DeleteMe();
    second->DeleteMe();
}

TEST(Dialogs, ClassDescriptorOpensAndClosesTheAutomaticRollouts) {
    auto* owner = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
    // The list of open maps is shared by the whole host, so the test compares with the count found
    // here instead of assuming none.
    const size_t before = host::openParamMaps().size();
    ownerDesc().BeginEditParams(nullptr, owner, 0, nullptr);
    ASSERT_EQ(host::openParamMaps().size(), before + 1);
    // A newly opened map is added at the end of the list.
    IParamMap2* map = host::openParamMaps().back();
    EXPECT_EQ(map->title(), L"Main");
    EXPECT_EQ(map->GetParamBlock(), owner->pblock);
    EXPECT_EQ(ownerDesc().GetParamMap(&ownerBlockDesc()), map);
    ownerDesc().EndEditParams(nullptr, owner, 0, nullptr);
    EXPECT_EQ(host::openParamMaps().size(), before);
    // The second way to open rollouts: the caller gets a dialog object and must release it with
    // DeleteThis.
    IAutoMParamDlg* dlg = ownerDesc().CreateParamDlgs(nullptr, nullptr, owner);
    ASSERT_EQ(dlg->NumMaps(), 1);
    EXPECT_EQ(dlg->ClassID(), owner->ClassID());
    dlg->DeleteThis();
    owner->DeleteMe();
}

// Plays the source or the target of a drag, holding one plain pointer that it does not own. Null
// means there is nothing to drag.
class TexDrag : public DADMgr {
public:
    explicit TexDrag(ReferenceTarget* held) : held_(held) {}
    // A type of 0 tells the host that no drag can start here.
    SClass_ID GetDragType(HWND, POINT) override { return held_ ? TEXMAP_CLASS_ID : 0; }
    // Accepts a drop only if the type is a texture map and there is an object.
    BOOL OkToDrop(ReferenceTarget* r, HWND, HWND, POINT, SClass_ID type, BOOL) override { return type == TEXMAP_CLASS_ID && r; }
    ReferenceTarget* GetInstance(HWND, POINT, SClass_ID) override { return held_; }
    void Drop(ReferenceTarget* r, HWND, POINT, SClass_ID, DADMgr*, BOOL) override { held_ = r; }
    ReferenceTarget* held_;
};

TEST(Dialogs, CustomControlsAndDragAndDrop) {
    HWND dlg = host::createDialog(nullptr, 7100, nullptr, {}, 0);
    HWND a = GetDlgItem(dlg, 1); // no template: controls are made on demand
    HWND b = GetDlgItem(dlg, 2);
    ASSERT_NE(a, nullptr);
    ICustButton* ba = GetICustButton(a);
    ba->SetText(L"Map #1");
    EXPECT_EQ(ba->GetText(), L"Map #1");
    // As a check button it toggles when clicked, so one click leaves it checked.
    ba->SetType(CBT_CHECK);
    EXPECT_TRUE(host::clickButton(dlg, 1));
    EXPECT_TRUE(ba->IsChecked());
    TestMap map;
    TexDrag from(&map), to(nullptr);
    ba->SetDADMgr(&from);
    GetICustButton(b)->SetDADMgr(&to);
    EXPECT_TRUE(host::dragAndDrop(a, b));
    EXPECT_EQ(to.held_, &map);
    // A source that holds nothing must make the drag fail.
    TexDrag empty(nullptr);
    ba->SetDADMgr(&empty);
    EXPECT_FALSE(host::dragAndDrop(a, b));
    // Spinner limits, reset value and edit link.
    HWND s = GetDlgItem(dlg, 3);
    HWND e = GetDlgItem(dlg, 4);
    ISpinnerControl* spin = GetISpinner(s);
    // Ties the two controls together: the spinner shows its value in the edit, and a number typed
    // there sets the spinner. The integer type makes the text "10" rather than a decimal.
    spin->LinkToEdit(e, EDITTYPE_INT);
    spin->SetLimits(0, 10, TRUE);
    // 25 is above the limit of 10, so both the spinner and its linked field show 10.
    spin->SetValue(25, FALSE);
    EXPECT_EQ(spin->GetIVal(), 10);
    EXPECT_EQ(e->text, L"10");
    spin->SetResetValue(4);
    EXPECT_TRUE(host::resetSpinner(dlg, 3));
    EXPECT_EQ(spin->GetIVal(), 4);
    // A disabled spinner takes no typed value: its field is disabled with it, by either call.
    spin->Disable();
    EXPECT_FALSE(IsWindowEnabled(e));
    EXPECT_FALSE(host::setEditText(dlg, 4, L"7"));
    EXPECT_EQ(spin->GetIVal(), 4);
    // Enabling the spinner through the window call must enable its field as well, just as Disable
    // took both down.
    EnableWindow(s, TRUE);
    EXPECT_TRUE(IsWindowEnabled(e));
    EXPECT_TRUE(host::setEditText(dlg, 4, L"7"));
    EXPECT_EQ(spin->GetIVal(), 7);
    ICustEdit* edit = GetICustEdit(e);
    BOOL valid = FALSE;
    // Text without a number makes GetInt report the value as invalid through its flag.
    edit->SetText(L"abc");
    edit->GetInt(&valid);
    EXPECT_FALSE(valid);
    IColorSwatch* sw = GetIColorSwatch(GetDlgItem(dlg, 5), RGB(255, 0, 0), L"colour");
    EXPECT_EQ(sw->GetColor(), RGB(255, 0, 0));
    // Giving the swatch its first colour is not a change, so the parent has heard nothing yet.
    // SetColor with TRUE then sends one message.
    EXPECT_EQ(dlg->countMessages(CC_COLOR_CHANGE), 0);
    sw->SetColor(RGB(0, 0, 255), TRUE);
    EXPECT_EQ(dlg->countMessages(CC_COLOR_CHANGE), 1);
    // Only the parent is hidden; a child still counts as not visible, because visibility depends
    // on the whole chain of parents.
    ShowWindow(dlg, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(a));
    DestroyWindow(dlg);
}

} // namespace
