/*
 * Runs the Render Setup dialog from a list of textual actions or through a caller's window,
 * describes its rollouts as text, and saves the scene. parseSetupAction() turns text into an
 * action, and applySetupAction() finds the control and operates it according to its kind.
 * runRenderSetup() takes snapshots before anything is edited, since the rollouts store values
 * immediately. A result other than Ok puts those snapshots back, while Ok goes on to
 * saveSceneReplacing(), which writes a temporary file and renames it over the target.
 */
#include "RenderSetupRun.h"

#include "NodeRolloutsRun.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <unistd.h>

#include "CustomControls.h"
#include "Interface.h"
#include "ParamBlock2.h"
#include "RendParams.h"
#include "RenderElementsRollout.h"
#include "SceneFile.h"
#include "Render.h"
#include "win/FilePath.h"

namespace host {

// Splits at the last slash before the first equals sign, so both rollout title and value may
// contain slashes: "A/B/12=c/d" gives rollout "A/B", control 12 and value "c/d". Without an equals
// sign the last slash of the whole text counts. A slash at position 0 would leave no rollout name
// and is refused.
bool parseSetupAction(const std::wstring& text, SetupAction& a, std::wstring* why) {
    const size_t slash = text.rfind(L'/', text.find(L'='));
    if (slash == std::wstring::npos || slash == 0) {
        if (why) *why = L"a setup action is ROLLOUT/CONTROL or ROLLOUT/CONTROL=VALUE";
        return false;
    }
    a.rollout = text.substr(0, slash);
    const size_t eq = text.find(L'=', slash);
    const std::wstring id = text.substr(slash + 1, eq == std::wstring::npos ? std::wstring::npos : eq - slash - 1);
    wchar_t* end = nullptr;
    const long v = std::wcstol(id.c_str(), &end, 10);
    // The whole id must be a number from 1 to 65535; "12x" stops the conversion at the x and is
    // refused.
    if (id.empty() || *end != L'\0' || v <= 0 || v > 65535) {
        if (why) *why = L"bad control id \"" + id + L"\" in a setup action";
        return false;
    }
    a.control = static_cast<int>(v);
    // Kept apart from the value because "R/5=" carries an empty value and "R/5" carries none; a
    // list box clears its selection for the first and refuses the second.
    a.hasValue = eq != std::wstring::npos;
    a.value = a.hasValue ? text.substr(eq + 1) : std::wstring();
    return true;
}

// Reads exactly three numbers: "0.5,0,1" must stop at a comma after the first two and at the end
// of the text after the third. The colour is written only on success, with alpha 1, and why must
// not be null.
bool swatchColorOf(const SetupAction& a, AColor& color, std::wstring* why) {
    float rgb[3] = {};
    const wchar_t* at = a.value.c_str();
    for (int i = 0; i < 3; ++i) {
        wchar_t* end = nullptr;
        const double v = std::wcstod(at, &end);
        // The range test is written as a negation so that NaN, which fails both comparisons, is
        // refused too.
        if (end == at || !(v >= 0.0 && v <= 1.0) || *end != (i < 2 ? L',' : L'\0')) {
            *why = L"colour swatch " + std::to_wstring(a.control) + L" takes R,G,B with each from 0 to 1, not \"" + a.value + L"\"";
            return false;
        }
        rgb[i] = static_cast<float>(v);
        at = end + 1;
    }
    color = AColor(rgb[0], rgb[1], rgb[2], 1.f);
    return true;
}

namespace {

std::wstring limitText(double v, bool whole) {
    if (whole) return std::to_wstring(static_cast<long long>(v));
    wchar_t text[64];
    std::swprintf(text, 64, L"%g", v);
    return text;
}

} // namespace

// Returns an empty string when there is nothing to object to. That includes a missing rollout, a
// missing control and a control without a spinner, which applySetupAction() handles itself.
std::wstring spinnerValueProblem(const RenderSetupRollups& rollups, const SetupAction& a) {
    const RenderSetupRollups::Page* page = rollups.page(a.rollout);
    HWND dlg = page ? page->dialog : nullptr;
    HWND c = dlg ? dlg->child(a.control) : nullptr;
    if (!c) return {};
    HWND spinner = nullptr;
    std::wstring what;
    if (c->kind == ControlKind::Spinner) {
        spinner = c;
        what = L"spinner ";
    } else if (c->kind == ControlKind::Edit || c->kind == ControlKind::CustEdit) {
        // An edit field linked to a spinner is held to that spinner's limits, so typing a number
        // is checked like dragging to it.
        for (const auto& sib : dlg->children) {
            if (sib->kind == ControlKind::Spinner && sib->custom && sib->custom->linkedEdit == c) spinner = sib.get();
        }
        what = L"edit field ";
    }
    if (!spinner) return {};
    const CustomControlState& s = customState(spinner);
    // An integer spinner keeps to both its integer and its float limits.
    const double lo = s.isInt ? std::max<double>(s.imin, std::ceil(s.minimum)) : s.minimum;
    // Float limits are rounded inwards for whole numbers: a minimum of 0.5 with imin 0 gives 1,
    // and a maximum of 9.7 with imax 100 gives 9.
    const double hi = s.isInt ? std::min<double>(s.imax, std::floor(s.maximum)) : s.maximum;
    const std::wstring control = what + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\"";
    const std::wstring range = limitText(lo, s.isInt) + L" to " + limitText(hi, s.isInt);
    wchar_t* end = nullptr;
    const double v = a.hasValue ? std::wcstod(a.value.c_str(), &end) : 0.0;
    // The order matters: without a value, end is still null and must not be read. The later tests
    // refuse trailing text, infinity and NaN, and a fraction such as 2.5 for an integer spinner.
    if (!a.hasValue || a.value.empty() || *end != L'\0' || !std::isfinite(v) || (s.isInt && v != std::trunc(v))) {
        return control + L" takes " + (s.isInt ? L"a whole number" : L"a number") + L" from " + range + L", not \"" + a.value + L"\"";
    }
    if (v >= lo && v <= hi) return {};
    return control + L" takes " + range + L": " + a.value + L" is out of range";
}

// Lists the available items so the message shows what would have been accepted. A null list is
// reported like an empty one.
std::wstring noSuchListItem(const Window* list, const SetupAction& a) {
    std::wstring why = L"list " + std::to_wstring(a.control) + L" has no item \"" + a.value + L"\"";
    const size_t count = list ? list->items.size() : 0;
    for (size_t i = 0; i < count; ++i) {
        why += (i == 0 ? L"; its items are \"" : L", \"") + list->items[i].first + L"\"";
    }
    return count == 0 ? why + L"; it has no items" : why;
}

// Operates one control and returns whether that worked. Checks run from the rollout down to the
// value, so the message names the first thing wrong. The why pointer is written without a test and
// must not be null.
bool applySetupAction(RenderSetupRollups& rollups, const SetupAction& a, const std::wstring& shownBy, std::wstring* why) {
    const RenderSetupRollups::Page* page = rollups.page(a.rollout);
    if (!page) {
        *why = shownBy + L" shows no rollout \"" + a.rollout + L"\"";
        return false;
    }
    HWND dlg = page->dialog;
    HWND c = GetDlgItem(dlg, a.control);
    if (!c || dlg->child(a.control) == nullptr) {
        *why = L"rollout \"" + a.rollout + L"\" has no control " + std::to_wstring(a.control);
        return false;
    }
    // Hidden and disabled controls are refused, so an action cannot change what a user of the
    // dialog could not reach.
    if (!c->visible) {
        *why = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\" is hidden";
        return false;
    }
    if (!c->enabled) {
        *why = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\" is disabled";
        return false;
    }
    // Done before the switch so that one check covers both a spinner and the edit field linked to
    // it.
    if (std::wstring problem = spinnerValueProblem(rollups, a); !problem.empty()) {
        *why = problem;
        return false;
    }
    switch (c->kind) {
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
        const bool want = a.value == L"1";
        if (!a.hasValue || (a.value != L"1" && a.value != L"0")) {
            *why = L"a check box or radio button takes 1 or 0";
            return false;
        }
        // Clicks only when the state has to change. A radio button that is on is not clicked for
        // 0, since clicking does not switch it off; it stays on and the action still succeeds.
        if ((c->check != 0) != want && (want || c->kind == ControlKind::CheckBox)) {
            clickButton(dlg, a.control);
        }
        return true;
    }
    case ControlKind::ComboBox:
        // The text must match exactly, and the first of several equal items is taken.
        for (size_t i = 0; i < c->items.size(); ++i) {
            if (c->items[i].first == a.value) {
                return selectComboItem(dlg, a.control, static_cast<int>(i));
            }
        }
        *why = noSuchListItem(c, a);
        return false;
    case ControlKind::Spinner: {
        // A number inside the limits (spinnerValueProblem).
        return dragSpinner(dlg, a.control, std::wcstod(a.value.c_str(), nullptr));
    }
    case ControlKind::Edit:
    // An action without a value has an empty one, so it empties a field that has no linked
    // spinner.
    case ControlKind::CustEdit: return setEditText(dlg, a.control, a.value);
    case ControlKind::ListBox:
        // A line is selected (as selectListItem: added to the lines already selected, or in place
        // of the selected one); an empty value clears them.
        if (!a.hasValue) {
            *why = L"a list box takes the text of a line";
            return false;
        }
        // An empty value never reaches the search, so it cannot select a line whose text is empty.
        if (a.value.empty()) {
            return clearListSelection(dlg, a.control);
        }
        if (!selectListItem(dlg, a.control, a.value)) {
            *why = L"list " + std::to_wstring(a.control) + L" has no line \"" + a.value + L"\"";
            return false;
        }
        return true;
    case ControlKind::ColorSwatch: {
        // Without a value the swatch is clicked like a button; with one, the colour is set only
        // after all three components have parsed.
        if (!a.hasValue) return clickButton(dlg, a.control);
        AColor color;
        return swatchColorOf(a, color, why) && pickColor(dlg, a.control, color);
    }
    // Remaining kinds, such as push buttons, are clicked, and a value given with the action is
    // ignored.
    default: return clickButton(dlg, a.control);
    }
}

namespace {

std::wstring inQuotes(const std::wstring& text) { return L"\"" + text + L"\""; }

// A colour as a swatch's action gives it: R,G,B.
std::wstring colorText(const AColor& c) {
    wchar_t text[96];
    std::swprintf(text, 96, L"%g,%g,%g", double(c.r), double(c.g), double(c.b));
    return text;
}

} // namespace

// Writes one line per rollout, marked [-] when open and [+] when closed, then one indented line
// per control with its id, the number an action uses to address it. Hidden and disabled controls
// are listed with a note, which matters because applySetupAction() refuses them.
std::wstring describeRollups(const RenderSetupRollups& rollups) {
    std::wstring out;
    for (const RenderSetupRollups::Page& p : rollups.pages()) {
        out += (p.open ? L"[-] " : L"[+] ") + p.title + L"\n";
        for (const auto& c : p.dialog->children) {
            out += L"    " + std::to_wstring(c->id) + L" " + controlKindName(c->kind);
            // The control's name as the dialog shows it (a caption, or the label beside it).
            const std::wstring& name = c->label.empty() ? c->text : c->label;
            if (c->kind == ControlKind::Spinner) {
                out += L" " + inQuotes(name) + L" " + std::to_wstring(GetISpinner(c.get())->GetFVal());
            } else if (c->kind == ControlKind::ComboBox) {
                out += L" " + inQuotes(name) + L" " +
                       inQuotes(c->selection >= 0 ? c->items[static_cast<size_t>(c->selection)].first : std::wstring());
            } else if (c->kind == ControlKind::CheckBox || c->kind == ControlKind::RadioButton) {
                out += L" " + inQuotes(name) + (c->check ? L" on" : L" off");
            } else if (c->kind == ControlKind::ListBox) {
                out += L" " + inQuotes(name) + L" " + std::to_wstring(c->items.size()) + L" lines";
            } else if (c->kind == ControlKind::Edit || c->kind == ControlKind::CustEdit) {
                out += L" " + inQuotes(name) + L" " + inQuotes(c->text);
            } else if (c->kind == ControlKind::ColorSwatch) {
                const AColor col = GetIColorSwatch(c.get())->GetAColor();
                out += L" " + inQuotes(name) + L" " + colorText(col);
            } else if ((c->kind == ControlKind::Button || c->kind == ControlKind::CustButton) && !c->label.empty() && c->text != c->label) {
                // A button named by its template caption shows the text its rollout gave it.
                out += L" " + inQuotes(name) + L" " + inQuotes(c->text);
            } else {
                out += L" " + inQuotes(name);
            }
            if (!c->visible) out += L" (hidden)";
            out += c->enabled ? L"\n" : L" (disabled)\n";
            if (c->kind == ControlKind::ListBox) {
                for (size_t i = 0; i < c->items.size(); ++i) {
                    // The selection flags may be fewer than the items; a line beyond them counts
                    // as not selected.
                    const bool chosen = i < c->selected.size() && c->selected[i];
                    out += std::wstring(L"        ") + (chosen ? L"* " : L"  ") + inQuotes(c->items[i].first) + L"\n";
                }
            }
        }
    }
    return out;
}

// Copies every parameter block among the owner's references. A null owner is allowed and adds
// nothing. The owner itself is stored as a plain pointer, so the caller must keep it alive until
// restore().
void ParamBlockSnapshot::keep(ReferenceMaker* owner) {
    for (int i = 0; owner && i < owner->NumRefs(); ++i) {
        auto* pb = dynamic_cast<IParamBlock2*>(owner->GetReference(i));
        if (!pb || !pb->GetDesc()) continue;
        // The copy shares the block's maps and materials by reference, which keeps them.
        auto* copy = new IParamBlock2(pb->GetDesc(), nullptr);
        // Held here because the copy is created without an owner that would keep it.
        hold_.hold(copy);
        copy->Assign(pb);
        // Stores the reference number instead of the block, so restore() looks up whichever block
        // is there at that time.
        blocks_.push_back({owner, i, copy});
    }
}

void ParamBlockSnapshot::restore() {
    // Newest first: an owner kept after another (a map opened from a material's slot) is put
    // back before the older one's block may let go of it.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        // Going backwards also means that an owner kept twice ends with its earliest values, as
        // that copy is assigned last.
        const Block& b = *it;
        auto* live = dynamic_cast<IParamBlock2*>(b.owner->GetReference(b.ref));
        // Values are copied back only into a block with the same descriptor; a reference that is
        // now empty or holds another kind of block is skipped.
        if (live && live->GetDesc() == b.copy->GetDesc()) live->Assign(b.copy);
    }
}

// Replaces the scene file in one step: until the rename, the old file stays untouched, and each
// failure before that removes the temporary file.
bool saveSceneReplacing(const std::wstring& sceneOut, std::wstring* why) {
    namespace fs = std::filesystem;
    const fs::path target = Nuvela::Win::pathFromWide(sceneOut);
    fs::path temp = target;
    // Appended to the full target name, which keeps the file in the same directory so that the
    // rename stays within one file system. For scene.max and process 42 it is scene.max.tmp42.max.
    temp += ".tmp" + std::to_string(::getpid()) + ".max";
    const std::wstring tempName = Nuvela::Win::wideFromPath(temp);
    std::error_code ec;
    if (!GetCOREInterface()->SaveToFile(tempName.c_str(), FALSE)) {
        // The error code overload keeps a failed cleanup from throwing and hiding the real reason.
        fs::remove(temp, ec);
        *why = L"cannot write \"" + tempName + L"\"";
        return false;
    }
    // The file read may have been written or replaced by another program meanwhile: that
    // one's content is kept.
    if (!sceneFileUnchanged(sceneOut, why)) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        *why = L"cannot replace \"" + sceneOut + L"\"";
        return false;
    }
    std::vector<uint8_t> written;
    std::wstring error;
    // The new file is already in place, so failing to read it back does not make the save fail.
    if (readFile(sceneOut, written, error)) rememberSceneFile(sceneOut, written);
    return true;
}

namespace {

// What Render Setup edits at once, as it was when the dialog opened: the parameter blocks of
// the renderer and of every render element, the scene's list of elements with each one's name
// and switches. Its rollouts store their values as the user works, so Cancel puts these back.
class SetupSnapshot {
public:
    // Must be constructed before the first edit. Without an element manager only the renderer's
    // blocks are kept.
    explicit SetupSnapshot(Renderer* renderer) {
        blocks_.keep(renderer);
        IRenderElementMgr* mgr = GetCOREInterface()->GetCurRenderElementMgr();
        if (!mgr) return;
        active_ = mgr->GetElementsActive();
        display_ = mgr->GetDisplayElements();
        for (int i = 0; i < mgr->NumRenderElements(); ++i) {
            IRenderElement* e = mgr->GetRenderElement(i);
            if (!e) continue;
            // Held, so that an element deleted in the dialog lives on for Cancel.
            hold_.hold(e);
            // A null name is stored as an empty string, and the switches are stored beside it
            // because they are set through the element, not its blocks.
            elements_.push_back({e, e->ElementName() ? e->ElementName() : L"", e->IsEnabled(), e->IsFilterEnabled()});
            blocks_.keep(e);
        }
    }

    void restore() {
        // Blocks go back first, while hold_ keeps even removed elements alive as their owners.
        blocks_.restore();
        IRenderElementMgr* mgr = GetCOREInterface()->GetCurRenderElementMgr();
        if (!mgr) return;
        // Elements added in the dialog go (nothing else holds them); the kept ones return in
        // their order.
        mgr->RemoveAllRenderElements();
        for (const Element& e : elements_) {
            // Name and switches are set again after adding, so edits made to an element that
            // stayed in the list are undone as well.
            mgr->AddRenderElement(e.element);
            e.element->SetElementName(e.name.c_str());
            e.element->SetEnabled(e.enabled);
            e.element->SetFilterEnabled(e.filter);
        }
        mgr->SetElementsActive(active_);
        mgr->SetDisplayElements(display_);
    }

private:
    struct Element {
        // A plain pointer, valid because the snapshot's hold_ keeps the element alive.
        IRenderElement* element;
        std::wstring name;
        BOOL enabled, filter;
    };

    ParamBlockSnapshot blocks_;
    ReferenceHolder hold_; // the elements
    std::vector<Element> elements_;
    BOOL active_ = TRUE, display_ = TRUE;
};

} // namespace

// Builds the same rollouts as runRenderSetup(), but applies no action and saves nothing. A
// renderer without a settings dialog is accepted here, and its text then covers the other
// rollouts.
std::wstring describeRenderSetup(Renderer* renderer) {
    RenderSetupRollups rollups;
    RendParamDlg* dlg = renderer->CreateParamDialog(&rollups, FALSE);
    std::wstring text;
    ParamBlockSnapshot environment;
    {
        // The inner scope closes these rollouts before the renderer's dialog is deleted, and while
        // rollups still exists.
        RenderElementsRollout elements(rollups, renderer);
        EnvironmentMapRollouts environmentMap(rollups, environment);
        rollups.settle();
        text = describeRollups(rollups);
    }
    if (dlg) {
        dlg->RejectParams();
        dlg->DeleteThis();
    }
    return text;
}

// When window is set it takes the place of the actions, and its answer replaces the choice derived
// from ok. Any outcome but Ok, including a failed action, undoes the edits.
SetupChoice runRenderSetup(Renderer* renderer, const std::vector<SetupAction>& actions, bool ok, const std::wstring& sceneOut,
                           std::wstring* report, std::wstring* why, const RenderSetupWindow& window) {
    RenderSetupRollups rollups;
    RendParamDlg* dlg = renderer->CreateParamDialog(&rollups, FALSE);
    if (!dlg) {
        *why = L"the renderer has no settings dialog";
        return SetupChoice::Failed;
    }
    SetupChoice choice = ok ? SetupChoice::Ok : SetupChoice::Cancel;
    // Taken before the rollouts exist, so no edit of theirs can slip into the saved state.
    SetupSnapshot opened(renderer);
    ParamBlockSnapshot environment;
    {
        // The scene's render elements, edited at once; the scene's environment map, as the
        // material editor shows it.
        RenderElementsRollout elements(rollups, renderer);
        EnvironmentMapRollouts environmentMap(rollups, environment);
        rollups.settle();
        if (window) {
            choice = window(rollups, why);
        } else {
            for (const SetupAction& a : actions) {
                // The first failure stops the run, and the actions already applied are undone
                // below.
                if (!applySetupAction(rollups, a, L"Render Setup", why)) {
                    choice = SetupChoice::Failed;
                    break;
                }
                // Settled after every action, so the next one meets the rollouts as the previous
                // one left them.
                rollups.settle();
            }
        }
        // Written after a failed action too, and inside the scope because the element and
        // environment pages close at its end.
        if (report) {
            *report = describeRollups(rollups);
        }
    }
    if (choice != SetupChoice::Ok) {
        // Cancel: the settings, elements and environment map as they were, which the rollouts
        // show again before they close.
        opened.restore();
        environment.restore();
        dlg->RejectParams();
        dlg->DeleteThis();
        return choice;
    }
    // From here on the edits stay in the scene: if the save fails, the result is Failed but the
    // snapshots are not put back.
    dlg->AcceptParams();
    dlg->DeleteThis();
    return saveSceneReplacing(sceneOut, why) ? SetupChoice::Ok : SetupChoice::Failed;
}

} // namespace host
