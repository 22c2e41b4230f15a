/*
 * Shows the scene's render elements on a rollout page and edits them directly through the current
 * element manager. User input reaches command() through proc(); selecting, adding, deleting and
 * renaming all end in fill(), directly or through edit(), and fill() rebuilds the controls from
 * the manager. edit() also changes current_ and opens parameter maps for it as further pages,
 * which closeMaps() takes down. Positions in the element list index shown_, so both are rebuilt
 * together, and filling_ keeps that rebuild from being handled as user input.
 */
#include "RenderElementsRollout.h"

#include "ClassDesc.h"
#include "DialogLayout.h"
#include "Interface.h"
#include "ParamMap2.h"
#include "RendParams.h"
#include "Render.h"

namespace host {

namespace {

// Pages of the rollout and of the element's rollouts, after the renderer's.
const Class_ID kElementsPage(0x4E75656C, 0x52456C73);
constexpr int kElementsCategory = 1000000;
constexpr int kElementCategory = kElementsCategory + 1;

// The initializer of the static runs once per process, so further rollouts can be constructed
// without registering the dialog again.
void registerTemplate() {
    static const bool done = [] {
        using namespace ElementsUi;
        using K = ControlKind;
        registerDialog(nullptr, DIALOG, 200, 52,
                       {{SUMMARY, K::Static, L"", {}},
                        {ELEMENT_LABEL, K::Static, L"Elements:", {4, 6, 40, 8}},
                        {ELEMENT_LIST, K::ComboBox, L"", {46, 4, 100, 12}},
                        {DELETE_BUTTON, K::CustButton, L"Delete", {150, 4, 46, 12}},
                        {ENABLE_CHECK, K::CheckBox, L"Enable", {4, 21, 40, 10}},
                        {NAME_LABEL, K::Static, L"Name:", {46, 22, 24, 8}},
                        {NAME_EDIT, K::CustEdit, L"", {72, 20, 124, 12}},
                        {CLASS_LABEL, K::Static, L"New element:", {4, 38, 48, 8}},
                        {CLASS_LIST, K::ComboBox, L"", {54, 36, 110, 12}},
                        {ADD_BUTTON, K::CustButton, L"Add", {168, 36, 28, 12}}});
        return true;
    }();
    (void)done;
}

IRenderElementMgr* elementManager() {
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetCurRenderElementMgr() : nullptr;
}

// A null name becomes an empty string, because a std::wstring must not be built from a null
// pointer.
std::wstring elementName(IRenderElement* e) {
    const MCHAR* name = e->ElementName();
    return name ? name : L"";
}

// An explicit title text wins over the resource string; a string id of 0, or a string that is not
// found, gives an empty title.
MSTR rolloutTitle(ClassDesc2* cd, const ParamBlockDesc2::Rollout& r) {
    if (!r.title_text.empty()) return r.title_text;
    const MCHAR* s = r.title ? stringResource(cd->HInstance(), r.title) : nullptr;
    return s ? MSTR(s) : MSTR();
}

} // namespace

// The template is registered before a page is created from it. The object's address travels as the
// page's LPARAM, which proc() stores in the window at WM_INITDIALOG.
RenderElementsRollout::RenderElementsRollout(RenderSetupRollups& rollups, Renderer* renderer) : rollups_(rollups), renderer_(renderer) {
    registerTemplate();
    dialog_ = rollups_.AddTabRollupPage(kElementsPage, nullptr, ElementsUi::DIALOG, &RenderElementsRollout::proc, L"Render Elements",
                                        reinterpret_cast<LPARAM>(this), 0, kElementsCategory);
}

// The element's pages and maps go before the rollout's own page. Both steps use rollups_, so the
// rollups must outlive this object.
RenderElementsRollout::~RenderElementsRollout() {
    closeMaps();
    if (dialog_) rollups_.DeleteTabRollupPage(kElementsPage, dialog_);
}

INT_PTR RenderElementsRollout::proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(hWnd, DWLP_USER, lParam);
        auto* self = reinterpret_cast<RenderElementsRollout*>(lParam);
        // Set here because edit() below leads to fill(), which finds its controls through dialog_,
        // and the constructor's own assignment may not have happened yet.
        self->dialog_ = hWnd;
        // The first element is the one edited when the rollout opens.
        IRenderElementMgr* mgr = elementManager();
        // Called even when there is no element, since edit() also fills the lists and disables the
        // controls that need one.
        self->edit(mgr && mgr->NumRenderElements() > 0 ? mgr->GetRenderElement(0) : nullptr);
        return TRUE;
    }
    auto* self = reinterpret_cast<RenderElementsRollout*>(GetWindowLongPtr(hWnd, DWLP_USER));
    // Commands raised while fill() writes to the controls are dropped; otherwise they would
    // re-enter command() and change the element being displayed.
    if (msg == WM_COMMAND && self && !self->filling_) self->command(LOWORD(wParam), HIWORD(wParam));
    return FALSE;
}

void RenderElementsRollout::command(int id, WORD code) {
    using namespace ElementsUi;
    IRenderElementMgr* mgr = elementManager();
    if (!mgr) return;
    HWND c = GetDlgItem(dialog_, id);
    switch (id) {
    case ELEMENT_LIST:
        if (code == CBN_SELCHANGE && c->selection >= 0 && static_cast<size_t>(c->selection) < shown_.size())
            edit(shown_[static_cast<size_t>(c->selection)]);
        break;
    case ADD_BUTTON: {
        HWND classes = GetDlgItem(dialog_, CLASS_LIST);
        if (classes->selection < 0) break;
        const std::wstring name = classes->items[static_cast<size_t>(classes->selection)].first;
        ClassDesc* cd = classDirectory().findByName(name, RENDER_ELEMENT_CLASS_ID);
        auto* made = cd ? static_cast<Animatable*>(cd->Create(FALSE)) : nullptr;
        auto* element = dynamic_cast<IRenderElement*>(made);
        // An object of the wrong type was still created, so it is deleted here before giving up.
        if (!element) {
            if (made) made->DeleteThis();
            break;
        }
        // A refused element was not taken by the manager and is still ours to delete. An accepted
        // one is opened at once, and edit() refreshes the list with it.
        if (!mgr->AddRenderElement(element)) {
            element->DeleteThis();
            break;
        }
        edit(element);
        break;
    }
    case DELETE_BUTTON:
        if (IRenderElement* e = current_) {
            // The maps must close and current_ must be cleared before the manager lets go of the
            // element, which may not survive removal. This call still lists the element, so fill()
            // runs again afterwards.
            edit(nullptr);
            mgr->RemoveRenderElement(e);
            fill();
        }
        break;
    case ENABLE_CHECK:
        if (current_) current_->SetEnabled(c->check ? TRUE : FALSE);
        break;
    case NAME_EDIT:
        if (current_ && code == EN_CHANGE) {
            current_->SetElementName(c->text.c_str());
            // Brings the new name into the list and the summary. The element stays current, so its
            // open maps are left alone.
            fill();
        }
        break;
    default: break;
    }
}

void RenderElementsRollout::fill() {
    using namespace ElementsUi;
    filling_ = true;
    IRenderElementMgr* mgr = elementManager();
    HWND list = GetDlgItem(dialog_, ELEMENT_LIST);
    list->items.clear();
    list->selection = -1;
    shown_.clear();
    bool currentShown = false;
    for (int i = 0; mgr && i < mgr->NumRenderElements(); ++i) {
        IRenderElement* e = mgr->GetRenderElement(i);
        if (!e) continue;
        // The selection is a position in shown_, not in the manager, because null entries are
        // skipped: for A, null, B the element B is at 1, not 2.
        if (e == current_) {
            list->selection = static_cast<int>(shown_.size());
            currentShown = true;
        }
        list->items.emplace_back(elementName(e), static_cast<LPARAM>(shown_.size()));
        shown_.push_back(e);
    }
    // One element named Z gives "1 element: Z", two give "2 elements: Z, S", and none gives "0
    // elements".
    std::wstring summary = std::to_wstring(shown_.size()) + (shown_.size() == 1 ? L" element" : L" elements");
    for (size_t i = 0; i < shown_.size(); ++i) summary += (i ? L", " : L": ") + elementName(shown_[i]);
    GetDlgItem(dialog_, SUMMARY)->text = summary;
    // The current element has left the manager by some other route, so its maps are closed and the
    // pointer dropped before the code below reads it.
    if (!currentShown && current_) {
        closeMaps();
        current_ = nullptr;
    }
    // The classes the production renderer renders.
    HWND classes = GetDlgItem(dialog_, CLASS_LIST);
    const int chosen = classes->selection;
    classes->items.clear();
    auto* compatible = renderer_ ? static_cast<IRenderElementCompatible*>(renderer_->GetInterface(IRENDERELEMENTCOMPATIBLE_INTERFACEID)) : nullptr;
    for (int i = 0; i < classDirectory().count(); ++i) {
        ClassDesc* cd = classDirectory().at(i).cd;
        if (!cd || cd->SuperClassID() != RENDER_ELEMENT_CLASS_ID || !cd->IsPublic()) continue;
        // Compatibility is asked of an instance, so a temporary element is made for each candidate
        // class. A renderer without this interface gets every public element class.
        if (compatible) {
            auto* probe = dynamic_cast<IRenderElement*>(static_cast<Animatable*>(cd->Create(FALSE)));
            const bool ok = probe && compatible->IsCompatible(probe);
            if (probe) probe->DeleteThis();
            if (!ok) continue;
        }
        classes->items.emplace_back(cd->ClassName(), static_cast<LPARAM>(classes->items.size()));
    }
    // Keeps the chosen position while it still fits: position 3 in a list now two long falls back
    // to 0, and an empty list gives -1, which the Add button's handler refuses.
    classes->selection = chosen >= 0 && chosen < static_cast<int>(classes->items.size()) ? chosen : (classes->items.empty() ? -1 : 0);
    EnableWindow(GetDlgItem(dialog_, ADD_BUTTON), !classes->items.empty());
    HWND check = GetDlgItem(dialog_, ENABLE_CHECK);
    HWND name = GetDlgItem(dialog_, NAME_EDIT);
    check->check = current_ && current_->IsEnabled() ? 1 : 0;
    name->text = current_ ? elementName(current_) : std::wstring();
    for (int id : {ENABLE_CHECK, NAME_EDIT, DELETE_BUTTON}) EnableWindow(GetDlgItem(dialog_, id), current_ != nullptr);
    filling_ = false;
}

void RenderElementsRollout::edit(IRenderElement* element) {
    // The maps belong to the previous element, so they are closed before current_ moves on.
    closeMaps();
    current_ = element;
    if (element) {
        auto* cd = dynamic_cast<ClassDesc2*>(classDirectory().find(RENDER_ELEMENT_CLASS_ID, element->ClassID()));
        for (int b = 0; cd && b < cd->NumParamBlockDescs(); ++b) {
            ParamBlockDesc2* pbd = cd->GetParamBlockDesc(b);
            // Only blocks flagged for automatic UI get pages, and only if the element really has a
            // block with that id. Each rollout of such a block becomes one map and one page.
            if (!pbd || !(pbd->flags & P_AUTO_UI)) continue;
            IParamBlock2* pb = element->GetParamBlockByID(pbd->ID);
            if (!pb) continue;
            for (const auto& r : pbd->rollouts) {
                const MSTR title = rolloutTitle(cd, r);
                auto* map = new IParamMap2(pb, r.map_id, cd->HInstance(), r.dlg_template, title.c_str(), static_cast<DWORD>(r.rollup_flags),
                                           r.dlgProc, rollups_.window(), kElementCategory);
                maps_.push_back(map);
                rollups_.addDialogPage(kElementsPage, map->GetHWnd(), title, kElementCategory);
            }
        }
    }
    fill();
}

void RenderElementsRollout::closeMaps() {
    for (IParamMap2* m : maps_) {
        // The page is removed while its map still exists, since the window handle comes from the
        // map.
        rollups_.removeDialogPage(m->GetHWnd());
        delete m;
    }
    maps_.clear();
}

} // namespace host
