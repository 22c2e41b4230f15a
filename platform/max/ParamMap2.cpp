/*
 * Ties the dialog controls of a rollout to the parameters of a block, in both directions. A map is
 * built by creating its controls from the block's descriptor and filling them with the current
 * values; from then on handle() turns control messages into SetValue calls, and UpdateUI() copies
 * block values back into the controls. The updating_ flag keeps the second path from feeding the
 * first. The optional user procedure hears of each message after the block has been written. Open
 * maps are listed in a shared vector under a mutex, and IAutoMParamDlg groups maps and secondary
 * dialogs so that object and time changes reach them together.
 */
#include "ParamMap2.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "ClassDesc.h"
#include "CustomControls.h"
#include "INode.h"
#include "Mtl.h"
#include "Notify.h"

namespace host {
namespace {
// Guards gMaps alone and is held just for the one push, erase or copy, so no control or user
// procedure code runs under it.
std::mutex gMapsMutex;
std::vector<IParamMap2*> gMaps;
HWND gPanel = nullptr;
HWND gMedit = nullptr;

// A spinner parameter's edit and arrow pairs: one for a number, one per component of a point.
size_t spinnerCount(const ParamDef& pd) { return std::max<size_t>(1, pd.ctrl_IDs.size() / 2); }
// IDs come as edit, arrows, edit, arrows. With six IDs and k = 2 the arrows are ctrl_IDs[5]; with
// the single ID 100 there is no index 1, so the arrows are taken to be 101.
int spinnerId(const ParamDef& pd, size_t k) { return 2 * k + 1 < pd.ctrl_IDs.size() ? pd.ctrl_IDs[2 * k + 1] : pd.ctrl_IDs[0] + 1; }
// Reads one component of the parameter as a float. More pairs than the point has components read
// as 0 instead of indexing past its end, and integers also take the GetFloat path.
float spinnerValue(IParamBlock2& pb, const ParamDef& pd, TimeValue t, size_t k) {
    switch (pbKind(pd.type)) {
    case PbKind::Point3: return k < 3 ? pb.GetPoint3(pd.ID, t)[static_cast<int>(k)] : 0.f;
    case PbKind::Point4: return k < 4 ? pb.GetPoint4(pd.ID, t)[static_cast<int>(k)] : 0.f;
    default: return pb.GetFloat(pd.ID, t);
    }
}

// A spinner parameter's edits and arrows: linked, limited, scaled and with their tip.
template <class Control>
void setupSpinners(const ParamDef& pd, const MSTR& tip, Control control) {
    // One edit and arrows per component (a point's or colour's spinners come in pairs).
    for (size_t k = 0; k < spinnerCount(pd); ++k) {
        HWND edit = control(pd.ctrl_IDs[2 * k], ControlKind::CustEdit);
        HWND spin = control(spinnerId(pd, k), ControlKind::Spinner);
        ISpinnerControl* s = GetISpinner(spin);
        s->LinkToEdit(edit, pd.spin_type);
        if (pd.has_range && customState(spin).isInt) {
            // The clamp is done in double before the cast, because converting a double that does
            // not fit an int is undefined. A range_high of 1e10 becomes 2147483647.
            const auto whole = [](double v) { return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX))); };
            s->SetLimits(whole(pd.range_low), whole(pd.range_high), FALSE);
        } else if (pd.has_range) {
            s->SetLimits(static_cast<float>(pd.range_low), static_cast<float>(pd.range_high), FALSE);
        }
        // The index stops at 3, so a pair beyond the fourth reuses the last of the four defaults.
        s->SetResetValue(pd.def_v[std::min<size_t>(k, 3)]);
        if (pd.scale == SPIN_AUTOSCALE) {
            s->SetAutoScale(TRUE);
        } else {
            s->SetScale(pd.scale);
        }
        s->SetTooltip(!tip.empty(), tip.c_str());
    }
}

// A combo box's items: the labels given as text, else as string resources, with their values.
void fillCombo(HWND c, const ParamDef& pd, HINSTANCE hInst) {
    c->items.clear();
    // The longer list sets the count, so an index past the texts is bound to lie within
    // ctrl_labels. With one text and three resource labels, item 0 uses the text and items 1 and 2
    // the resources.
    const size_t n = std::max(pd.ctrl_labels.size(), pd.ctrl_label_texts.size());
    for (size_t i = 0; i < n; ++i) {
        std::wstring label;
        if (i < pd.ctrl_label_texts.size()) {
            label = pd.ctrl_label_texts[i];
        } else if (const MCHAR* s = stringResource(hInst, pd.ctrl_labels[i])) {
            label = s;
        }
        // Items without a listed value use their position: three labels with values {10, 20} give
        // 10, 20 and 2. An item whose string resource is missing is still added, with an empty
        // label, so that later positions do not shift.
        const LPARAM value = i < pd.ctrl_values.size() ? pd.ctrl_values[i] : static_cast<LPARAM>(i);
        c->items.emplace_back(label, value);
        c->selected.push_back(0);
    }
}

// Sets every button found, which also clears the one checked before. If no button stands for v,
// the whole group ends up unchecked. The fallback from value to position must match the one in
// handle(), or a click would store something other than what is shown.
void showRadio(HWND parent, const ParamDef& pd, int v) {
    for (size_t i = 0; i < pd.ctrl_IDs.size(); ++i) {
        const int value = i < pd.ctrl_values.size() ? pd.ctrl_values[i] : static_cast<int>(i);
        if (HWND r = parent->child(pd.ctrl_IDs[i])) {
            r->check = value == v ? 1 : 0;
        }
    }
}

// Leaves -1, no selection, when no item has the value; if several have it, the last one is
// selected.
void selectCombo(HWND c, int v) {
    c->selection = -1;
    for (size_t i = 0; i < c->items.size(); ++i) {
        if (c->items[i].second == v) {
            c->selection = static_cast<int>(i);
        }
    }
}

MSTR refClassName(ReferenceTarget* r, const MSTR& none) {
    MSTR name = none;
    if (r) {
        r->GetClassName(name);
    }
    return name;
}

// Rebuilds the list from nothing, which drops the user's selection. Null entries are kept as rows
// with an empty name, so row i stays entry i of the table. The item value is the bare pointer of
// the target.
void showNodeList(HWND c, IParamBlock2& pb, const ParamDef& pd, TimeValue t) {
    c->items.clear();
    c->selected.clear();
    for (int i = 0; i < pb.Count(pd.ID); ++i) {
        ReferenceTarget* r = pb.GetReferenceTarget(pd.ID, t, i);
        c->items.emplace_back(refClassName(r, MSTR()), reinterpret_cast<LPARAM>(r));
        c->selected.push_back(0);
    }
}

// Shows a parameter's value at time t in its control c (a spinner's arrows are found in parent).
void showValue(HWND parent, HWND c, IParamBlock2& pb, const ParamDef& pd, TimeValue t) {
    switch (pd.ctrl_type) {
    case TYPE_SPINNER:
        for (size_t k = 0; k < spinnerCount(pd); ++k) {
            // Arrows missing from the dialog are passed over, and the other components are still
            // shown.
            if (HWND spin = parent->child(spinnerId(pd, k))) {
                // FALSE asks for no change notification, as this is a refresh and not an edit by
                // the user.
                GetISpinner(spin)->SetValue(spinnerValue(pb, pd, t, k), FALSE);
            }
        }
        break;
    case TYPE_COLORSWATCH:
        GetIColorSwatch(c)->SetAColor(pb.GetAColor(pd.ID, t), FALSE);
        break;
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON:
        c->check = pb.GetInt(pd.ID, t) ? 1 : 0;
        break;
    case TYPE_RADIO:
        showRadio(parent, pd, pb.GetInt(pd.ID, t));
        break;
    case TYPE_INT_COMBOBOX:
        selectCombo(c, pb.GetInt(pd.ID, t));
        break;
    case TYPE_PICKNODEBUTTON: {
        // A pick button that adds to a node list keeps its own caption; one for a single
        // node shows that node's name.
        if (pd.type & TYPE_TAB) {
            break;
        }
        INode* node = pb.GetINode(pd.ID, t);
        const MCHAR* name = node ? node->GetName() : nullptr;
        // A node without a name shows an empty caption; "None" is kept for the case of no node at
        // all.
        c->text = node ? MSTR(name ? name : L"") : MSTR(L"None");
        break;
    }
    case TYPE_TEXMAPBUTTON:
    case TYPE_MTLBUTTON:
        c->text = refClassName(pb.GetReferenceTarget(pd.ID, t), L"None");
        break;
    case TYPE_EDITBOX:
    case TYPE_FILEOPENBUTTON:
    case TYPE_FILESAVEBUTTON:
        if (pbKind(pd.type) == PbKind::String) {
            const MCHAR* s = pb.GetStr(pd.ID, t);
            const bool empty = !s || !*s;
            // With no string set, a file button falls back to the caption saved by makeControls(),
            // while an edit box is simply emptied.
            c->text = empty && pd.ctrl_type != TYPE_EDITBOX ? c->label : std::wstring(s ? s : L"");
        }
        break;
    case TYPE_NODELISTBOX:
        showNodeList(c, pb, pd, t);
        break;
    default:
        break;
    }
}

// Creates the window on first use, and again if the earlier one has been destroyed. The handle is
// passed by reference so that the new window is remembered in the caller's global.
HWND ensureWindow(HWND& w, int id) {
    if (!IsWindow(w)) {
        w = createDialog(nullptr, id, nullptr, {}, 0);
        w->kind = ControlKind::Window;
        w->autoCreateChildren = false;
    }
    return w;
}
} // namespace

HWND commandPanel() { return ensureWindow(gPanel, -100); }
HWND materialEditor() { return ensureWindow(gMedit, -101); }

// Returns a copy, so the caller can walk it without holding the lock. The pointers in it are not
// owned and stay good only until the map concerned is deleted.
std::vector<IParamMap2*> openParamMaps() {
    std::lock_guard<std::mutex> lock(gMapsMutex);
    return gMaps;
}
} // namespace host

// Registers the map with the list and the block, then builds the window. The rollout counts as
// open unless APPENDROLL_CLOSED is set.
IParamMap2::IParamMap2(IParamBlock2* pb, MapID id, HINSTANCE hInst, int dialogId, const MCHAR* title, DWORD flags,
                       ParamMap2UserDlgProc* proc, HWND parent, int category)
    : pb_(pb), id_(id), title_(title ? title : L""), proc_(proc), category_(category), open_(!(flags & APPENDROLL_CLOSED)) {
    {
        std::lock_guard<std::mutex> lock(host::gMapsMutex);
        host::gMaps.push_back(this);
    }
    if (pb_) {
        pb_->SetMap(this, id_);
    }
    // The map prepares its controls before the user procedure sees WM_INITDIALOG.
    hwnd_ = host::createDialog(hInst, dialogId, parent, {}, 0);
    hwnd_->text = title_;
    makeControls();
    // With a block present, this also calls the procedure's Update(), so a user procedure gets one
    // Update() before its WM_INITDIALOG.
    UpdateUI(host::currentTime());
    // Installed only after the controls are made and filled, so nothing sent during that set-up
    // reaches handle(). The lambda holds a bare this, so the window must not outlive the map; the
    // destructor destroys it.
    hwnd_->handler = [this](HWND h, UINT m, WPARAM w, LPARAM l) { return handle(h, m, w, l); };
    if (proc_) {
        proc_->DlgProc(host::currentTime(), this, hwnd_, WM_INITDIALOG, 0, 0);
    }
    // A new rollout is painted once it shows.
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// The window goes first, while the block link and the procedure still exist, because its handler
// may use both. The procedure is released last, through DeleteThis(), as the map owns it.
IParamMap2::~IParamMap2() {
    {
        std::lock_guard<std::mutex> lock(host::gMapsMutex);
        std::erase(host::gMaps, this);
    }
    if (IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);
    }
    // The block may by now point to another map under the same ID, for instance one opened later;
    // that link must be left alone. pb_ is null if blockDeleted() was called.
    if (pb_ && pb_->GetMap(id_) == this) {
        pb_->SetMap(nullptr, id_);
    }
    if (proc_) {
        proc_->DeleteThis();
    }
}

// The map ID is compared for equality, not as a bit mask, so a parameter belongs to exactly one
// map.
bool IParamMap2::inThisMap(const ParamDef& pd) const { return pd.maps == id_ && pd.ctrl_type != TYPE_NONE_UI && !(pd.flags & P_OBSOLETE); }

void IParamMap2::makeControls() {
    if (!pb_) {
        return;
    }
    ParamBlockDesc2* desc = pb_->GetDesc();
    HINSTANCE hInst = desc->cd ? desc->cd->HInstance() : nullptr;
    // Reuses a control that the dialog already has under this ID and adds one only if it is
    // absent, so a template's own controls are kept.
    auto control = [&](int id, host::ControlKind kind) {
        HWND c = hwnd_->child(id);
        if (!c) {
            c = hwnd_->addChild(id, kind);
        }
        return c;
    };
    for (auto& pdp : desc->paramdefs) {
        ParamDef& pd = *pdp;
        // The cases below read ctrl_IDs[0] unchecked, so parameters without control IDs have to be
        // dropped here.
        if (!inThisMap(pd) || pd.ctrl_IDs.empty()) {
            continue;
        }
        // A tip given as text wins over a resource, and a resource ID of 0 means no tip.
        const MSTR tip = !pd.tooltip.empty() ? pd.tooltip : (pd.tooltip_res ? MSTR(host::stringResource(hInst, pd.tooltip_res)) : MSTR());
        switch (pd.ctrl_type) {
        case TYPE_SPINNER:
            host::setupSpinners(pd, tip, control);
            break;
        case TYPE_COLORSWATCH:
            GetIColorSwatch(control(pd.ctrl_IDs[0], host::ControlKind::ColorSwatch))->SetTooltip(!tip.empty(), tip.c_str());
            break;
        case TYPE_SINGLECHEKBOX:
            control(pd.ctrl_IDs[0], host::ControlKind::CheckBox)->tooltip = tip;
            break;
        case TYPE_CHECKBUTTON:
            GetICustButton(control(pd.ctrl_IDs[0], host::ControlKind::CustButton))->SetType(CBT_CHECK);
            break;
        case TYPE_RADIO:
            for (int id : pd.ctrl_IDs) {
                control(id, host::ControlKind::RadioButton)->tooltip = tip;
            }
            break;
        case TYPE_INT_COMBOBOX: {
            HWND c = control(pd.ctrl_IDs[0], host::ControlKind::ComboBox);
            c->tooltip = tip;
            host::fillCombo(c, pd, hInst);
            break;
        }
        case TYPE_TEXMAPBUTTON:
        case TYPE_MTLBUTTON:
        case TYPE_PICKNODEBUTTON:
            control(pd.ctrl_IDs[0], host::ControlKind::CustButton)->tooltip = tip;
            break;
        case TYPE_FILEOPENBUTTON:
        case TYPE_FILESAVEBUTTON: {
            // The template's caption names the button and shows while no file is chosen.
            HWND c = control(pd.ctrl_IDs[0], host::ControlKind::CustButton);
            c->tooltip = tip;
            // Must happen before UpdateUI() runs, since that overwrites text with the file name. A
            // label that is already set is kept.
            if (c->label.empty()) c->label = c->text;
            break;
        }
        case TYPE_EDITBOX:
            control(pd.ctrl_IDs[0], host::ControlKind::CustEdit)->tooltip = tip;
            break;
        case TYPE_NODELISTBOX:
            // The first ID is the list itself; the IDs after it are the buttons that go with it.
            control(pd.ctrl_IDs[0], host::ControlKind::ListBox);
            for (size_t i = 1; i < pd.ctrl_IDs.size(); ++i) {
                control(pd.ctrl_IDs[i], host::ControlKind::CustButton);
            }
            break;
        default:
            break;
        }
    }
}

void IParamMap2::UpdateUI(TimeValue t) {
    if (!pb_ || !hwnd_) {
        return;
    }
    // While this is set, handle() does not write control changes back to the block; messages still
    // go to the user procedure.
    updating_ = true;
    for (auto& pdp : pb_->GetDesc()->paramdefs) {
        ParamDef& pd = *pdp;
        if (!inThisMap(pd) || pd.ctrl_IDs.empty()) {
            continue;
        }
        // The first ID stands for the whole parameter: if that control is absent, the rest of a
        // radio group or spinner set is not refreshed either.
        HWND c = hwnd_->child(pd.ctrl_IDs[0]);
        if (!c) {
            continue;
        }
        host::showValue(hwnd_, c, *pb_, pd, t);
    }
    // Cleared before Update() is called, so controls that the procedure changes there are stored
    // in the block as usual.
    updating_ = false;
    if (proc_) {
        proc_->Update(t);
    }
}

// The parameter ID and table index are ignored: every control of the map is refreshed at the
// current time.
void IParamMap2::Invalidate(ParamID, int) {
    ++invalidations_;
    UpdateUI(host::currentTime());
    // The rollout repaints, so that its procedure can follow the new values.
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// Searches in descriptor order and returns the first parameter of this map that lists the control,
// so an ID shared by two parameters resolves to the earlier one.
ParamDef* IParamMap2::paramForControl(int ctrlId) {
    if (!pb_) {
        return nullptr;
    }
    for (auto& pdp : pb_->GetDesc()->paramdefs) {
        if (inThisMap(*pdp) && std::find(pdp->ctrl_IDs.begin(), pdp->ctrl_IDs.end(), ctrlId) != pdp->ctrl_IDs.end()) {
            return pdp.get();
        }
    }
    return nullptr;
}

INT_PTR IParamMap2::handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    const TimeValue t = host::currentTime();
    if (!updating_ && pb_) {
        // The low word of wParam is a control ID only for the three messages tested next; for
        // others it is not used.
        const int ctrlId = LOWORD(w);
        ParamDef* pd = (msg == WM_COMMAND || msg == CC_SPINNER_CHANGE || msg == CC_COLOR_CHANGE) ? paramForControl(ctrlId) : nullptr;
        if (pd) {
            HWND c = h->child(ctrlId);
            if (msg == CC_SPINNER_CHANGE && pd->ctrl_type == TYPE_SPINNER) {
                ISpinnerControl* s = GetISpinner(c);
                const host::PbKind kind = host::pbKind(pd->type);
                if (kind == host::PbKind::Int) {
                    pb_->SetValue(pd->ID, t, s->GetIVal());
                } else if (kind == host::PbKind::Point3 || kind == host::PbKind::Point4) {
                    // The component of the pair the control belongs to.
                    const auto at = std::find(pd->ctrl_IDs.begin(), pd->ctrl_IDs.end(), ctrlId);
                    // Position divided by two gives the component: in a six-ID list the arrows at
                    // position 3 give 3 / 2 = 1, the second component.
                    const auto k = static_cast<size_t>(at - pd->ctrl_IDs.begin()) / 2;
                    if (kind == host::PbKind::Point3) {
                        // The whole point is read, one component replaced and the result written
                        // back, so the other components keep their values at time t.
                        Point3 p = pb_->GetPoint3(pd->ID, t);
                        if (k < 3) p[static_cast<int>(k)] = s->GetFVal();
                        pb_->SetValue(pd->ID, t, p);
                    } else {
                        Point4 p = pb_->GetPoint4(pd->ID, t);
                        if (k < 4) p[static_cast<int>(k)] = s->GetFVal();
                        pb_->SetValue(pd->ID, t, p);
                    }
                } else {
                    pb_->SetValue(pd->ID, t, s->GetFVal());
                }
            } else if (msg == CC_COLOR_CHANGE && pd->ctrl_type == TYPE_COLORSWATCH) {
                pb_->SetValue(pd->ID, t, GetIColorSwatch(c)->GetAColor());
            } else if (msg == WM_COMMAND) {
                const WORD code = HIWORD(w);
                switch (pd->ctrl_type) {
                case TYPE_SINGLECHEKBOX:
                case TYPE_CHECKBUTTON:
                    pb_->SetValue(pd->ID, t, c->check ? 1 : 0);
                    break;
                case TYPE_RADIO:
                    for (size_t i = 0; i < pd->ctrl_IDs.size(); ++i) {
                        if (pd->ctrl_IDs[i] == ctrlId) {
                            // Stores the value of the button, not its ID: with values {5, 9} the
                            // second button stores 9, and with no values it stores 1.
                            pb_->SetValue(pd->ID, t, i < pd->ctrl_values.size() ? pd->ctrl_values[i] : static_cast<int>(i));
                        }
                    }
                    break;
                case TYPE_INT_COMBOBOX:
                    // The selection can be -1, which must not be used as an index. What is stored
                    // is the item's value rather than its position.
                    if (code == CBN_SELCHANGE && c->selection >= 0) {
                        pb_->SetValue(pd->ID, t, static_cast<int>(c->items[static_cast<size_t>(c->selection)].second));
                    }
                    break;
                case TYPE_EDITBOX:
                    if (code == EN_CHANGE && host::pbKind(pd->type) == host::PbKind::String) {
                        pb_->SetValue(pd->ID, t, c->text.c_str());
                    }
                    break;
                case TYPE_TEXMAPBUTTON:
                case TYPE_MTLBUTTON: {
                    // In the material editor a map button goes to what its slot holds.
                    const bool texmap = pd->ctrl_type == TYPE_TEXMAPBUTTON;
                    const int slot = texmap ? pd->sub_texmap_no : pd->sub_mtl_no;
                    auto* owner = dynamic_cast<MtlBase*>(pb_->GetOwner());
                    // Needs a real click, an owner that is a material or map, a slot that is not
                    // negative, and a rollout parented to the material editor. In the command
                    // panel the press reaches only the user procedure.
                    if (code == BN_CLICKED && owner && slot >= 0 && h->parent == host::materialEditor()) {
                        PostMessage(h->parent, texmap ? host::MEDIT_TEXMAP_BUTTON_MSG : host::MEDIT_SUBMTL_BUTTON_MSG,
                                    static_cast<WPARAM>(slot), reinterpret_cast<LPARAM>(owner));
                    }
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
    // Runs for every message, even during a refresh or without a block, and its result is the
    // window's result. The procedure therefore sees the block with the new value already in it.
    return proc_ ? proc_->DlgProc(t, this, h, msg, w, l) : 0;
}

// Acts on all controls listed for the parameter, edits and arrows alike. The lookup is by ID alone
// and does not ask whether the parameter belongs to this map.
void IParamMap2::Enable(ParamID id, BOOL onOff, int) {
    if (!pb_) {
        return;
    }
    if (ParamDef* pd = pb_->GetDesc()->FindParamDef(id)) {
        for (int c : pd->ctrl_IDs) {
            EnableWindow(hwnd_->child(c), onOff);
        }
    }
}

void IParamMap2::Show(ParamID id, BOOL showHide, int) {
    if (!pb_) {
        return;
    }
    if (ParamDef* pd = pb_->GetDesc()->FindParamDef(id)) {
        for (int c : pd->ctrl_IDs) {
            ShowWindow(hwnd_->child(c), showHide ? SW_SHOW : SW_HIDE);
        }
    }
}

void IParamMap2::SetThing(ReferenceTarget* m) {
    if (proc_) {
        proc_->SetThing(m);
    }
}

// Moves the map to another block without rebuilding its controls, so the new block should have the
// same descriptor as the one they were made from. With a null block the controls keep showing
// their last values.
void IParamMap2::SetParamBlock(IParamBlock2* pb) {
    if (pb_ && pb_->GetMap(id_) == this) {
        pb_->SetMap(nullptr, id_);
    }
    pb_ = pb;
    if (pb_) {
        pb_->SetMap(this, id_);
    }
    // The procedure learns of the block before the refresh, because UpdateUI() ends by calling its
    // Update().
    if (proc_) {
        proc_->SetParamBlock(pb);
    }
    UpdateUI(host::currentTime());
}

// The parent is always the host's command panel; the interface and old rollup arguments are
// ignored. The caller owns the map and ends it with DestroyCPParamMap2().
IParamMap2* CreateCPParamMap2(MapID map_id, IParamBlock2* pb, Interface*, HINSTANCE hInst, int dialogId, const MCHAR* title, DWORD flags,
                              ParamMap2UserDlgProc* dlgProc, HWND, int category) {
    return new IParamMap2(pb, map_id, hInst, dialogId, title, flags, dlgProc, host::commandPanel(), category);
}

IParamMap2* CreateCPParamMap2(IParamBlock2* pb, Interface* ip, HINSTANCE hInst, int dialogId, const MCHAR* title, DWORD flags,
                              ParamMap2UserDlgProc* dlgProc, HWND hOldRollup, int category) {
    return CreateCPParamMap2(0, pb, ip, hInst, dialogId, title, flags, dlgProc, hOldRollup, category);
}

void DestroyCPParamMap2(IParamMap2* m) { delete m; }

// Parenting to the material editor is what lets handle() forward map and material button clicks.
// The window handle passed in is ignored, and the category is fixed.
IParamMap2* CreateMParamMap2(MapID map_id, IParamBlock2* pb, IMtlParams*, HINSTANCE hInst, HWND, int dialogId, const MCHAR* title,
                             DWORD flags, ParamMap2UserDlgProc* dlgProc) {
    return new IParamMap2(pb, map_id, hInst, dialogId, title, flags, dlgProc, host::materialEditor(), ROLLUP_CAT_STANDARD);
}

void DestroyMParamMap2(IParamMap2* m) { delete m; }

// Owns what AddMap() and AddDlg() were given, so those maps must not also be passed to
// DestroyMParamMap2().
IAutoMParamDlg::~IAutoMParamDlg() {
    for (IParamMap2* m : maps_) {
        delete m;
    }
    for (ParamDlg* d : dlgs_) {
        d->DeleteThis();
    }
}

Class_ID IAutoMParamDlg::ClassID() { return cd_ ? cd_->ClassID() : Class_ID(0, 0); }

void IAutoMParamDlg::SetThing(ReferenceTarget* m) {
    thing_ = m;
    for (IParamMap2* map : maps_) {
        // The new object's block is found by the descriptor ID of the block the map shows now, so
        // this has to be read before SetParamBlock() replaces it.
        IParamBlock2* pb = m ? m->GetParamBlockByID(map->GetDesc() ? map->GetDesc()->ID : 0) : nullptr;
        map->SetParamBlock(pb);
        map->SetThing(m);
    }
    // A secondary dialog goes where the new object says (its SetDlgThing); one it does not
    // take follows it as a whole.
    auto* owner = dynamic_cast<MtlBase*>(m);
    for (ParamDlg* d : dlgs_) {
        if (!owner || !owner->SetDlgThing(d)) {
            d->SetThing(m);
        }
    }
}

void IAutoMParamDlg::SetTime(TimeValue t) {
    for (IParamMap2* map : maps_) {
        map->UpdateUI(t);
    }
    for (ParamDlg* d : dlgs_) {
        d->SetTime(t);
    }
}

// Only refreshes the values at the current time; the rollouts and their controls are not built
// again.
void IAutoMParamDlg::ReloadDialog() { SetTime(host::currentTime()); }
