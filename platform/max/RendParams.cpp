/*
 * Keeps the ordered list of render setup pages hosted in one window, and answers requests to pick
 * a material or map. Pages enter the list either by having their dialog created here or by handing
 * over an existing one, and both routes use the same ordering. A pick is served from a queue of
 * prepared choices first, then by a list shown through the host's dialogs, and otherwise comes
 * back cancelled. The queue and the log of request flags share one mutex; the page list has no
 * lock.
 */
#include "RendParams.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include <set>

#include "ClassDesc.h"
#include "HostDialogs.h"
#include "INode.h"
#include "Interface.h"
#include "Mtl.h"
#include "Notify.h"
#include "Render.h"

namespace host {

RenderSetupRollups::RenderSetupRollups() {
    window_ = createDialog(nullptr, 0, nullptr, nullptr, 0);
}

RenderSetupRollups::~RenderSetupRollups() {
    DestroyWindow(window_);
}

void RenderSetupRollups::settle() {
    // The idle callback is optional and runs before the pump, so messages it leaves queued are
    // handled in the same call.
    if (idle_) idle_();
    pumpMessages();
}

TimeValue RenderSetupRollups::GetTime() {
    return GetCOREInterface()->GetTime();
}

HWND RenderSetupRollups::AddTabRollupPage(const Class_ID& id, HINSTANCE hInst, int dialogId, DLGPROC proc, const MCHAR* title,
                                          LPARAM param, DWORD flags, int category) {
    Page p;
    p.id = id;
    p.title = title ? title : L"";
    p.category = category;
    p.sequence = nextSequence_++;
    p.open = (flags & APPENDROLL_CLOSED_PAGE) == 0;
    // Pages sort by category, then by order of arrival. The new page has the highest sequence, so
    // it lands after its equals: with categories 10, 20, 20 listed, a new 10 goes to index 1 and a
    // new 20 to index 3.
    auto at = std::upper_bound(pages_.begin(), pages_.end(), p, [](const Page& a, const Page& b) {
        return a.category != b.category ? a.category < b.category : a.sequence < b.sequence;
    });
    // Taken before the insert, which invalidates the iterator.
    const size_t index = static_cast<size_t>(at - pages_.begin());
    pages_.insert(at, p);
    // The page is listed before its dialog starts, so that WM_INITDIALOG sees it.
    pages_[index].dialog = CreateDialogParam(hInst, dialogId, window_, proc, param);
    return pages_[index].dialog;
}

// Both the id and the window must match; otherwise nothing is removed or destroyed.
void RenderSetupRollups::DeleteTabRollupPage(const Class_ID& id, HWND hwnd) {
    auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.id == id && p.dialog == hwnd; });
    if (it == pages_.end()) {
        return;
    }
    // The handle is copied and the entry erased before the window is destroyed, so messages
    // handled during destruction no longer find the page listed.
    HWND dialog = it->dialog;
    pages_.erase(it);
    DestroyWindow(dialog);
}

// Lists a dialog that already exists, without creating or re-parenting it. Its counterpart
// removeDialogPage likewise drops only the entry and leaves the window alive, unlike
// DeleteTabRollupPage.
void RenderSetupRollups::addDialogPage(const Class_ID& id, HWND dialog, const std::wstring& title, int category, bool open) {
    Page p;
    p.id = id;
    p.dialog = dialog;
    p.title = title;
    p.category = category;
    p.sequence = nextSequence_++;
    p.open = open;
    auto at = std::upper_bound(pages_.begin(), pages_.end(), p, [](const Page& a, const Page& b) {
        return a.category != b.category ? a.category < b.category : a.sequence < b.sequence;
    });
    pages_.insert(at, p);
}

void RenderSetupRollups::removeDialogPage(HWND dialog) {
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.dialog == dialog; }), pages_.end());
}

HWND RenderSetupRollups::GetPanelDlg(int index) {
    return index >= 0 && index < GetNumPanels() ? pages_[static_cast<size_t>(index)].dialog : nullptr;
}

BOOL RenderSetupRollups::IsPanelOpen(int index) {
    return index >= 0 && index < GetNumPanels() && pages_[static_cast<size_t>(index)].open;
}

void RenderSetupRollups::SetPanelOpen(int index, BOOL open) {
    if (index >= 0 && index < GetNumPanels()) {
        pages_[static_cast<size_t>(index)].open = open != FALSE;
    }
}

std::vector<std::wstring> RenderSetupRollups::titles() const {
    std::vector<std::wstring> out;
    for (const Page& p : pages_) {
        out.push_back(p.title);
    }
    return out;
}

// With duplicate titles the first in page order wins. The pointer refers into pages_, so don't
// keep it across adding or removing a page.
const RenderSetupRollups::Page* RenderSetupRollups::page(const std::wstring& title) const {
    for (const Page& p : pages_) {
        if (p.title == title) {
            return &p;
        }
    }
    return nullptr;
}

namespace {
std::mutex gBrowserMutex;
// An empty optional stands for a cancelled browser, while one holding a null pointer is a
// completed pick of nothing.
std::deque<std::optional<MtlBase*>> gChoices;
std::vector<DWORD> gCalls;
} // namespace

void queueBrowserChoice(std::optional<MtlBase*> choice) {
    std::lock_guard<std::mutex> lock(gBrowserMutex);
    gChoices.push_back(choice);
}

void clearBrowserChoices() {
    std::lock_guard<std::mutex> lock(gBrowserMutex);
    gChoices.clear();
    gCalls.clear();
}

std::vector<DWORD> browserCalls() {
    std::lock_guard<std::mutex> lock(gBrowserMutex);
    return gCalls;
}

} // namespace host

namespace {

// The scene's materials or maps (sclass), each once, in the order met: from the nodes, the
// environment map and the production renderer, through every reference.
void collectScene(ReferenceMaker* r, SClass_ID sclass, std::set<ReferenceMaker*>& seen, std::vector<MtlBase*>& out) {
    // The seen set ends the recursion on shared or cyclic references. Callers pass the same set
    // for all starting points, which keeps an object reached from two nodes from being listed
    // twice.
    if (!r || !seen.insert(r).second) {
        return;
    }
    // The cast relies on the superclass ID alone. An object is added before its references are
    // walked, so a parent material precedes its sub-materials.
    if (r->SuperClassID() == sclass) {
        out.push_back(static_cast<MtlBase*>(r));
    }
    for (int i = 0; i < r->NumRefs(); ++i) {
        collectScene(r->GetReference(i), sclass, seen, out);
    }
}

void collectNodes(INode* root, SClass_ID sclass, std::set<ReferenceMaker*>& seen, std::vector<MtlBase*>& out) {
    host::forEachBelow(root, [&](INode* n) {
        collectScene(n->GetMtl(), sclass, seen, out);
        collectScene(n->GetObjectRef(), sclass, seen, out);
    });
}

// The browser shown to a user: the "none" entry (when offered), a new object of each public
// class of the kind, then the scene's objects of the kind.
MtlBase* browseInWindow(host::HostDialogs& ui, DWORD flags, BOOL& newMat, BOOL& cancel) {
    // Bit 1 selects materials over maps and bit 4 offers the "None" entry: flags 5 lists materials
    // with "None" first.
    const SClass_ID sclass = (flags & 1) ? MATERIAL_CLASS_ID : TEXMAP_CLASS_ID;
    std::vector<std::wstring> entries;
    std::vector<ClassDesc*> classes;
    std::vector<MtlBase*> scene;
    const bool none = (flags & 4) != 0;
    if (none) {
        entries.emplace_back(L"None");
    }
    host::ClassDirectory& dir = host::classDirectory();
    for (int i = 0; i < dir.count(); ++i) {
        ClassDesc* cd = dir.at(i).cd;
        if (cd && cd->SuperClassID() == sclass && cd->IsPublic()) {
            classes.push_back(cd);
        }
    }
    // Sorted before the labels are built, because the chosen index is mapped back to classes by
    // position.
    std::sort(classes.begin(), classes.end(), [](ClassDesc* a, ClassDesc* b) { return std::wstring(a->ClassName()) < b->ClassName(); });
    for (ClassDesc* cd : classes) {
        entries.push_back(L"New: " + std::wstring(cd->ClassName()));
    }
    Interface* ip = GetCOREInterface();
    std::set<ReferenceMaker*> seen;
    collectNodes(ip->GetRootNode(), sclass, seen, scene);
    collectScene(ip->GetEnvironmentMap(), sclass, seen, scene);
    collectScene(ip->GetProductionRenderer(), sclass, seen, scene);
    for (MtlBase* m : scene) {
        MSTR className;
        m->GetClassName(className);
        entries.push_back(L"Scene: " + std::wstring(m->GetName()) + L" [" + std::wstring(className) + L"]");
    }
    const int chosen = ui.chooseFromList(sclass == MATERIAL_CLASS_ID ? L"Material Browser" : L"Map Browser",
                                         sclass == MATERIAL_CLASS_ID ? L"Choose a material:" : L"Choose a map:", entries);
    newMat = FALSE;
    cancel = FALSE;
    // Removes the "None" offset, leaving an index into classes followed by scene. With "None", 2
    // classes and 3 scene objects, choice 4 gives 3, which is scene[1].
    int at = chosen - (none ? 1 : 0);
    if (chosen < 0 || chosen >= static_cast<int>(entries.size())) {
        cancel = TRUE;
        return nullptr;
    }
    // Null with cancel still FALSE tells the caller that "None" was picked. Returning here also
    // keeps the -1 in at from reaching the class lookup.
    if (none && chosen == 0) {
        return nullptr;
    }
    if (at < static_cast<int>(classes.size())) {
        auto* made = static_cast<MtlBase*>(classes[static_cast<size_t>(at)]->Create(FALSE));
        // A class that fails to create an object is reported as a cancel, so the caller doesn't
        // take the null for "None".
        if (!made) {
            cancel = TRUE;
            return nullptr;
        }
        if (made->GetName().empty()) {
            // As the browser names new objects: the class and a number.
            static std::atomic<int> made_count {0};
            made->GetName().assign(std::wstring(classes[static_cast<size_t>(at)]->ClassName()) + L" #" + std::to_wstring(++made_count));
        }
        newMat = TRUE;
        return made;
    }
    return scene[static_cast<size_t>(at) - classes.size()];
}

} // namespace

MtlBase* DoMaterialBrowseDlg(HWND, DWORD flags, BOOL& newMat, BOOL& cancel) {
    host::HostDialogs* windowed = nullptr;
    {
        std::lock_guard<std::mutex> lock(host::gBrowserMutex);
        // Logged before the outcome is decided, so cancelled requests are recorded too.
        host::gCalls.push_back(flags);
        newMat = FALSE;
        if (!host::gChoices.empty()) {
            const std::optional<MtlBase*> choice = host::gChoices.front();
            host::gChoices.pop_front();
            cancel = choice ? FALSE : TRUE;
            return choice.value_or(nullptr);
        }
        windowed = host::hostDialogs();
    }
    if (windowed) {
        return browseInWindow(*windowed, flags, newMat, cancel);
    }
    host::log(host::LogLevel::Info, L"[Material/Map Browser] no display, browser cancelled");
    cancel = TRUE;
    return nullptr;
}
