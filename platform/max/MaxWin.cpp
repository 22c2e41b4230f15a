/*
 * Keeps windows as in-memory objects and implements a subset of the Win32 window and dialog calls
 * on them, an HWND being a pointer to a Window. Top-level windows sit in one shared list and each
 * parent owns its children, so DestroyWindow frees a whole subtree. SendMessage logs a message and
 * handles it at once; PostMessage and InvalidateRect queue theirs until pumpMessages runs. The
 * click, select and edit helpers act as the user: they change the control's state first and then
 * notify the dialog, so its handler reads the new value.
 */
#include "MaxWin.h"

#include <algorithm>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>

#include "ControlMessages.h"
#include "CustomControls.h"
#include "Notify.h"
#include "win/CodePage.h"
#include "win/HostUi.h"

namespace host {

namespace {

// Guards the containers below. It isn't recursive, so handlers and the message box UI are called
// with it released: they may call back into functions that lock it.
std::mutex gMutex;
// Keyed by module instance and id, so two modules can use the same id for different dialogs or
// strings.
std::map<std::pair<HINSTANCE, int>, std::vector<ControlTemplate>> gTemplates;
std::map<std::pair<HINSTANCE, int>, std::wstring> gStrings;
std::vector<std::unique_ptr<Window>> gTopLevel;
// First in, first out. The handles are plain pointers that own nothing; DestroyWindow takes out
// the entries of the windows it frees.
std::deque<std::pair<HWND, Message>> gPosted;
std::vector<MessageBoxRecord> gMessageBoxes;

// Searches the subtree under w, w included. Only addresses are compared and h itself isn't
// dereferenced, so a handle whose window is already gone can be tested.
bool isLive(HWND h, const Window* w) {
    if (w == h) {
        return true;
    }
    for (const auto& c : w->children) {
        if (isLive(h, c.get())) {
            return true;
        }
    }
    return false;
}

// Requires gMutex to be held by the caller. Code that doesn't hold it uses IsWindow, which locks
// and then calls this.
bool liveLocked(HWND h) {
    if (!h) {
        return false;
    }
    for (const auto& w : gTopLevel) {
        if (isLive(h, w.get())) {
            return true;
        }
    }
    return false;
}

// Gives the built-in control behaviour the first chance: when controlMessage returns true, its
// result is final and the window's handler doesn't see the message. Writes no log entry, because
// SendMessage and PostMessage have made theirs by then.
LRESULT deliver(HWND h, UINT msg, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    if (controlMessage(h, msg, w, l, result)) {
        return result;
    }
    if (h->handler) {
        return h->handler(h, msg, w, l);
    }
    return 0;
}

} // namespace

const wchar_t* controlKindName(ControlKind k) {
    switch (k) {
    case ControlKind::Window: return L"window";
    case ControlKind::Dialog: return L"dialog";
    case ControlKind::Button: return L"button";
    case ControlKind::CheckBox: return L"checkbox";
    case ControlKind::RadioButton: return L"radio";
    case ControlKind::Edit: return L"edit";
    case ControlKind::Static: return L"static";
    case ControlKind::ComboBox: return L"combobox";
    case ControlKind::ListBox: return L"listbox";
    case ControlKind::Spinner: return L"spinner";
    case ControlKind::ColorSwatch: return L"colorswatch";
    case ControlKind::CustButton: return L"custbutton";
    case ControlKind::CustEdit: return L"custedit";
    case ControlKind::Slider: return L"slider";
    case ControlKind::Custom: return L"custom";
    }
    // Reached only by a value outside the kinds listed above.
    return L"?";
}

Window::Window(int i, ControlKind k, Window* p) : id(i), kind(k), parent(p) {}
Window::~Window() = default;

// Looks at direct children only, and the first match wins when ids repeat. Unlike GetDlgItem it
// creates nothing, so the user-action helpers fail on a control that doesn't exist.
Window* Window::child(int cid) const {
    for (const auto& c : children) {
        if (c->id == cid) {
            return c.get();
        }
    }
    return nullptr;
}

// The returned pointer stays valid as more children are added: a growing vector moves the owning
// pointers, not the windows they point to.
Window* Window::addChild(int cid, ControlKind k, const std::wstring& t) {
    children.push_back(std::make_unique<Window>(cid, k, this));
    children.back()->text = t;
    return children.back().get();
}

// Counts log entries, sent and posted alike. A posted message counts from the moment it is posted,
// even before pumpMessages delivers it.
int Window::countMessages(UINT msg) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [msg](const Message& m) { return m.msg == msg; }));
}

// Replaces an earlier template with the same key. Dialogs already created keep their controls,
// since createDialog builds them from a copy.
void registerDialogTemplate(HINSTANCE hInst, int dialogId, std::vector<ControlTemplate> controls) {
    std::lock_guard<std::mutex> lock(gMutex);
    gTemplates[{hInst, dialogId}] = std::move(controls);
}

void setString(HINSTANCE hInst, int id, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    gStrings[{hInst, id}] = text;
}

// Drops the instance's dialog templates too, not just its strings. Pointers that stringResource
// returned for this instance become invalid here.
void removeStrings(HINSTANCE hInst) {
    std::lock_guard<std::mutex> lock(gMutex);
    std::erase_if(gStrings, [hInst](const auto& e) { return e.first.first == hInst; });
    std::erase_if(gTemplates, [hInst](const auto& e) { return e.first.first == hInst; });
}

// The result points into the stored string, so it holds only until setString changes that entry or
// removeStrings erases it. Returns null for an unknown id.
const MCHAR* stringResource(HINSTANCE hInst, int id) {
    std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gStrings.find({hInst, id});
    if (it != gStrings.end()) {
        return it->second.c_str();
    }
    // Without an instance, an exact entry under the null instance has been tried already; now the
    // first entry with this id under whichever instance comes first in map order is taken.
    if (!hInst) {
        for (const auto& [key, text] : gStrings) {
            if (key.second == id) {
                return text.c_str();
            }
        }
    }
    return nullptr;
}

// Builds the window and its controls, then runs the handler's WM_INITDIALOG before returning, so
// the caller gets a dialog that is already initialised.
HWND createDialog(HINSTANCE hInst, int dialogId, HWND parent, MessageHandler handler, LPARAM initParam) {
    Window* w;
    bool haveTemplate = false;
    std::vector<ControlTemplate> controls;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gTemplates.find({hInst, dialogId});
        // A template registered under the null instance serves as the fallback for instances that
        // have none of their own.
        if (it == gTemplates.end() && hInst) {
            it = gTemplates.find({nullptr, dialogId});
        }
        if (it != gTemplates.end()) {
            haveTemplate = true;
            controls = it->second;
        }
        // A parent that is null or no longer live gives a top-level dialog instead of a failure.
        if (parent && liveLocked(parent)) {
            w = parent->addChild(dialogId, ControlKind::Dialog);
        } else {
            gTopLevel.push_back(std::make_unique<Window>(dialogId, ControlKind::Dialog, nullptr));
            w = gTopLevel.back().get();
        }
    }
    w->dialogId = dialogId;
    w->hInst = hInst;
    // With no template the controls are unknown, so GetDlgItem creates each one when it is first
    // asked for. This must be set before the handler runs, because WM_INITDIALOG code usually
    // looks up controls.
    w->autoCreateChildren = !haveTemplate;
    for (const ControlTemplate& c : controls) {
        Window* child = w->addChild(c.id, c.kind, c.text);
        child->label = c.label;
        child->listSelection = c.selection;
    }
    w->handler = std::move(handler);
    // Logged and called directly rather than through SendMessage, so controlMessage isn't
    // consulted. The handler's return value is ignored.
    w->log.push_back({WM_INITDIALOG, 0, initParam, false});
    if (w->handler) {
        w->handler(w, WM_INITDIALOG, 0, initParam);
    }
    return w;
}

// Runs until the queue is empty, including messages that handlers post along the way. Returns how
// many were delivered; entries for dead windows are dropped and not counted.
int pumpMessages() {
    int delivered = 0;
    for (;;) {
        std::pair<HWND, Message> next;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (gPosted.empty()) {
                break;
            }
            next = gPosted.front();
            gPosted.pop_front();
            if (!liveLocked(next.first)) {
                continue;
            }
        }
        // Cleared before delivery, so a handler that invalidates its window while painting queues
        // a fresh WM_PAINT instead of having the request swallowed.
        if (next.second.msg == WM_PAINT) {
            next.first->paintPending = false;
        }
        deliver(next.first, next.second.msg, next.second.wParam, next.second.lParam);
        ++delivered;
    }
    return delivered;
}

// A snapshot in creation order. The handles don't keep the windows alive, so one may go stale
// after a later DestroyWindow.
std::vector<HWND> topLevelWindows() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<HWND> out;
    for (const auto& w : gTopLevel) {
        out.push_back(w.get());
    }
    return out;
}

// Returns false, and sends nothing, when the control is missing or disabled.
bool clickButton(HWND dlg, int id) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled) {
        return false;
    }
    if (c->kind == ControlKind::CheckBox || (c->kind == ControlKind::CustButton && c->custom && c->custom->buttonType == CBT_CHECK)) {
        c->check = c->check ? 0 : 1;
    } else if (c->kind == ControlKind::RadioButton) {
        // Sets only the clicked button. Others in the group keep their state until something such
        // as CheckRadioButton clears them.
        c->check = 1;
    }
    // The low word holds the control id and the high word the notification code, as WM_COMMAND
    // handlers expect.
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
    return true;
}

bool selectComboItem(HWND dlg, int id, int index) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled || index < 0 || index >= static_cast<int>(c->items.size())) {
        return false;
    }
    c->selection = index;
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    return true;
}

// Picks a line by its text. In a single-selection list it replaces the selection; in other lists
// it adds to it.
bool selectListItem(HWND dlg, int id, const std::wstring& text) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled || c->kind != ControlKind::ListBox) {
        return false;
    }
    // Of lines with the same text, the first one not selected yet.
    size_t at = c->items.size();
    for (size_t i = 0; i < c->items.size(); ++i) {
        if (c->items[i].first != text) continue;
        // Remembers the first match in case every match is already selected; items.size() means
        // none found. With lines A, B, A and the first A selected, asking for A sets 0 here, then
        // moves on to 2.
        if (at == c->items.size()) at = i;
        if (!c->selected[i]) {
            at = i;
            break;
        }
    }
    if (at == c->items.size()) {
        return false;
    }
    if (c->listSelection == ListSelection::Single) {
        return selectListLine(dlg, id, static_cast<int>(at));
    }
    c->selected[at] = 1;
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    return true;
}

bool selectListLine(HWND dlg, int id, int index) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled || c->kind != ControlKind::ListBox || index < 0 || index >= static_cast<int>(c->items.size())) {
        return false;
    }
    // Clears every other line, and also brings the flag array to the same length as the items
    // before it is indexed.
    c->selected.assign(c->items.size(), 0);
    c->selected[static_cast<size_t>(index)] = 1;
    c->selection = index;
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    return true;
}

void clientSize(HWND h, int& width, int& height) {
    width = h ? h->clientWidth : 0;
    height = h ? h->clientHeight : 0;
}

// Negative sizes become 0, so a request for -5 by 20 stores 0 by 20, and WM_SIZE reports the
// stored values.
void setClientSize(HWND h, int width, int height) {
    if (!IsWindow(h)) {
        return;
    }
    h->clientWidth = std::max(width, 0);
    h->clientHeight = std::max(height, 0);
    SendMessage(h, WM_SIZE, 0, MAKELPARAM(h->clientWidth, h->clientHeight));
}

void setPaintedPixels(HWND h, int width, int height, std::vector<uint32_t> pixels) {
    // The sides are widened to size_t before multiplying, so a large image can't overflow int.
    // Input that doesn't match leaves the previous picture in place.
    if (!IsWindow(h) || width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return;
    }
    h->painted = std::move(pixels);
    // The height isn't stored; it follows from the pixel count divided by this width, which is
    // above zero here.
    h->paintedWidth = width;
}

// Notifies the dialog even if nothing was selected before. A selection of -1 means no line.
bool clearListSelection(HWND dlg, int id) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled || c->kind != ControlKind::ListBox) {
        return false;
    }
    std::fill(c->selected.begin(), c->selected.end(), 0);
    c->selection = -1;
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    return true;
}

// Stores the text as typed, then notifies by one of two routes: through the linked spinner if
// there is one, otherwise with EN_CHANGE.
bool setEditText(HWND dlg, int id, const std::wstring& text) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled) {
        return false;
    }
    c->text = text;
    // An edit linked to a spinner moves the spinner.
    for (const auto& sib : dlg->children) {
        if (sib->custom && sib->custom->linkedEdit == c) {
            wchar_t* end = nullptr;
            const float v = std::wcstof(text.c_str(), &end);
            // An unmoved end pointer means no number was read. "12abc" sets the spinner to 12,
            // while "abc" leaves it alone; both still return true without EN_CHANGE.
            if (end != text.c_str()) {
                GetISpinner(sib.get())->SetValue(v, TRUE);
            }
            return true;
        }
    }
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(c));
    return true;
}

std::vector<MessageBoxRecord> messageBoxes() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gMessageBoxes;
}

void clearMessageBoxes() {
    std::lock_guard<std::mutex> lock(gMutex);
    gMessageBoxes.clear();
}

} // namespace host

using host::ControlKind;
using host::Window;

HWND CreateDialogParam(HINSTANCE hInst, int templateId, HWND parent, DLGPROC proc, LPARAM param) {
    host::MessageHandler h;
    // A null procedure must leave the handler empty. Wrapped in the lambda it would look like a
    // usable handler and be called.
    if (proc) {
        h = [proc](HWND w, UINT m, WPARAM wp, LPARAM lp) { return proc(w, m, wp, lp); };
    }
    return host::createDialog(hInst, templateId, parent, std::move(h), param);
}

// Takes gMutex, so it must not be called while that is held.
BOOL IsWindow(HWND h) {
    std::lock_guard<std::mutex> lock(host::gMutex);
    return host::liveLocked(h);
}

BOOL DestroyWindow(HWND h) {
    if (!IsWindow(h)) {
        return FALSE;
    }
    // Children first, then the window itself, each told with WM_DESTROY.
    std::function<void(HWND)> destroyTree = [&](HWND w) {
        for (auto& c : w->children) {
            destroyTree(c.get());
        }
        w->log.push_back({WM_DESTROY, 0, 0, false});
        if (w->handler) {
            w->handler(w, WM_DESTROY, 0, 0);
        }
    };
    // The handlers run while the whole tree is still linked, so they can still reach their parent
    // and siblings.
    destroyTree(h);
    // Declared outside the locked block so that the window and its children are freed after the
    // mutex is released.
    std::unique_ptr<Window> doomed;
    {
        std::lock_guard<std::mutex> lock(host::gMutex);
        // Matches the window and all its descendants, so no queued message is left pointing into
        // the freed subtree. This has to happen while the tree still exists to be searched.
        std::erase_if(host::gPosted, [h](const auto& p) { return host::isLive(p.first, h); });
        if (h->parent) {
            auto& sib = h->parent->children;
            for (auto it = sib.begin(); it != sib.end(); ++it) {
                if (it->get() == h) {
                    doomed = std::move(*it);
                    sib.erase(it);
                    break;
                }
            }
        } else {
            for (auto it = host::gTopLevel.begin(); it != host::gTopLevel.end(); ++it) {
                if (it->get() == h) {
                    doomed = std::move(*it);
                    host::gTopLevel.erase(it);
                    break;
                }
            }
        }
    }
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id) {
    if (!dlg) {
        return nullptr;
    }
    if (HWND c = dlg->child(id)) {
        return c;
    }
    // In a dialog without a template the lookup adds a Custom control, so it can change the child
    // list. With a template, an unknown id gives null.
    return dlg->autoCreateChildren ? dlg->addChild(id, ControlKind::Custom) : nullptr;
}

int GetDlgCtrlID(HWND h) { return h ? h->id : 0; }
HWND GetParent(HWND h) { return h ? h->parent : nullptr; }

// Returns the previous state in Win32 fashion: TRUE if the window was disabled before.
BOOL EnableWindow(HWND h, BOOL enable) {
    if (!h) {
        return FALSE;
    }
    const BOOL wasDisabled = !h->enabled;
    h->enabled = enable != FALSE;
    // A spinner's edit field follows it: a disabled spinner takes no typed value either.
    if (h->kind == ControlKind::Spinner && h->custom && h->custom->linkedEdit) {
        h->custom->linkedEdit->enabled = h->enabled;
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND h) { return h && h->enabled; }

BOOL ShowWindow(HWND h, int cmd) {
    if (!h) {
        return FALSE;
    }
    const BOOL wasVisible = h->visible;
    // Every command except SW_HIDE counts as showing. The return value is the earlier visibility.
    h->visible = cmd != SW_HIDE;
    return wasVisible;
}

// A window counts as visible only if it and all its ancestors are, so hiding a dialog hides its
// controls without touching their own flags.
BOOL IsWindowVisible(HWND h) {
    for (HWND w = h; w; w = w->parent) {
        if (!w->visible) {
            return FALSE;
        }
    }
    return h != nullptr;
}

// Runs the handler before returning and passes back its result. Only null is checked, so the
// handle must belong to a live window.
LRESULT SendMessage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (!h) {
        return 0;
    }
    h->log.push_back({msg, w, l, false});
    return host::deliver(h, msg, w, l);
}

BOOL PostMessage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // One lock covers both the liveness test and the queueing, so the window can't be removed from
    // the tree in between.
    std::lock_guard<std::mutex> lock(host::gMutex);
    if (!host::liveLocked(h)) {
        return FALSE;
    }
    h->log.push_back({msg, w, l, true});
    host::gPosted.push_back({h, {msg, w, l, true}});
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM w, LPARAM l) { return SendMessage(GetDlgItem(dlg, id), msg, w, l); }

// Visits all descendants, each parent before its own children. Returns TRUE even when the callback
// stops the walk early.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM l) {
    if (!parent || !proc) {
        return FALSE;
    }
    // Handles are gathered before the first callback, so a callback that adds children doesn't
    // disturb the iteration; the new ones aren't visited.
    std::vector<HWND> all;
    std::function<void(HWND)> collect = [&](HWND w) {
        for (auto& c : w->children) {
            all.push_back(c.get());
            collect(c.get());
        }
    };
    collect(parent);
    for (HWND c : all) {
        if (!proc(c, l)) {
            break;
        }
    }
    return TRUE;
}

BOOL SetWindowText(HWND h, LPCWSTR text) {
    if (!h) {
        return FALSE;
    }
    h->text = text ? text : L"";
    return TRUE;
}

int GetWindowText(HWND h, LPWSTR buf, int max) {
    if (!h || !buf || max <= 0) {
        return 0;
    }
    // max includes the terminator. With "hello" and max 4, three characters are copied, the buffer
    // holds "hel" and 3 is returned.
    const size_t n = std::min(h->text.size(), static_cast<size_t>(max - 1));
    std::wmemcpy(buf, h->text.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND h) { return h ? static_cast<int>(h->text.size()) : 0; }
BOOL SetDlgItemText(HWND dlg, int id, LPCWSTR text) { return SetWindowText(GetDlgItem(dlg, id), text); }
UINT GetDlgItemText(HWND dlg, int id, LPWSTR buf, int max) { return static_cast<UINT>(GetWindowText(GetDlgItem(dlg, id), buf, max)); }

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    // The same bits print differently by sign: 0xFFFFFFFF becomes "-1" when signed and
    // "4294967295" when not.
    const std::wstring t = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
    return SetDlgItemText(dlg, id, t.c_str());
}

// Reads a leading decimal number and ignores what follows, so "12px" gives 12. Failure also
// returns 0, so a caller that must tell it from a real 0 needs translated.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    HWND h = GetDlgItem(dlg, id);
    wchar_t* end = nullptr;
    const std::wstring t = h ? h->text : L"";
    const long v = std::wcstol(t.c_str(), &end, 10);
    // Fails on a missing control, on text without a leading number and on a negative number when
    // unsigned is asked for: "-5" is accepted only if isSigned is set.
    const bool ok = h && end != t.c_str() && (isSigned || v >= 0);
    if (translated) {
        *translated = ok;
    }
    return ok ? static_cast<UINT>(v) : 0;
}

// Stores the state silently; unlike clickButton, it sends the dialog no WM_COMMAND.
BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND h = GetDlgItem(dlg, id);
    if (!h) {
        return FALSE;
    }
    h->check = static_cast<int>(check);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND h = GetDlgItem(dlg, id);
    return h ? static_cast<UINT>(h->check) : 0;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    if (!dlg) {
        return FALSE;
    }
    for (auto& c : dlg->children) {
        if (c->id >= first && c->id <= last) {
            // Buttons in the inclusive range are set or cleared, those outside keep their state.
            // For 100 to 102 with check 101 the result is 0, 1, 0; a check outside the range
            // clears them all.
            c->check = c->id == check ? 1 : 0;
        }
    }
    return TRUE;
}

LONG_PTR SetWindowLongPtr(HWND h, int index, LONG_PTR value) {
    if (!h) {
        return 0;
    }
    LONG_PTR* field = index == GWLP_USERDATA ? &h->userData : index == DWLP_USER ? &h->dlgUser : index == DWLP_MSGRESULT ? &h->msgResult : nullptr;
    // The id is an int rather than a LONG_PTR, so it can't go through the field pointer. After the
    // change, child lookups find the window under the new id.
    if (index == GWLP_ID) {
        const LONG_PTR old = h->id;
        h->id = static_cast<int>(value);
        return old;
    }
    if (!field) {
        return 0;
    }
    const LONG_PTR old = *field;
    *field = value;
    return old;
}

LONG_PTR GetWindowLongPtr(HWND h, int index) {
    if (!h) {
        return 0;
    }
    switch (index) {
    case GWLP_USERDATA:
        return h->userData;
    case DWLP_USER:
        return h->dlgUser;
    case DWLP_MSGRESULT:
        return h->msgResult;
    case GWLP_ID:
        return h->id;
    default:
        return 0;
    }
}

// The rectangle and erase flag are ignored: the whole window is marked.
BOOL InvalidateRect(HWND h, const RECT*, BOOL) {
    if (!IsWindow(h)) {
        return FALSE;
    }
    ++h->invalidateCount;
    // Requests are merged while a paint is pending: three calls before the next pump raise
    // invalidateCount by 3 but queue one WM_PAINT. That entry goes to the queue only, not to the
    // window's log.
    if (!h->paintPending) {
        h->paintPending = true;
        std::lock_guard<std::mutex> lock(host::gMutex);
        host::gPosted.push_back({h, {WM_PAINT, 0, 0, true}});
    }
    return TRUE;
}

// Paints at once if a paint is pending, otherwise does nothing and returns FALSE.
BOOL UpdateWindow(HWND h) {
    if (!IsWindow(h) || !h->paintPending) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(host::gMutex);
        // The queued paint is removed first, or pumpMessages would deliver it again after the one
        // sent below.
        std::erase_if(host::gPosted, [h](const auto& p) { return p.first == h && p.second.msg == WM_PAINT; });
    }
    h->paintPending = false;
    SendMessage(h, WM_PAINT, 0, 0);
    return TRUE;
}

namespace {

// Translates the Win32 flags into a request, gets an answer and records both. The type packs
// separate fields: the low four bits choose the buttons, the next four the icon and the next four
// the default button.
int showMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, bool logged) {
    using namespace Nuvela::Win;
    MessageBoxRequest req;
    req.caption = caption ? caption : L"";
    req.text = text ? text : L"";
    req.owner = owner;
    req.topMost = (type & MB_TOPMOST) != 0;
    const UINT buttons = type & 0xF;
    // Moves the default answer to the second button, so MB_YESNOCANCEL with MB_DEFBUTTON2 defaults
    // to No instead of Yes.
    const bool second = (type & 0xF00) == MB_DEFBUTTON2;
    switch (buttons) {
    case MB_OKCANCEL:
        req.buttons = MessageButtons::OkCancel;
        req.defaultAnswer = second ? MessageAnswer::Cancel : MessageAnswer::Ok;
        break;
    case MB_YESNO:
        req.buttons = MessageButtons::YesNo;
        req.defaultAnswer = second ? MessageAnswer::No : MessageAnswer::Yes;
        break;
    case MB_YESNOCANCEL:
        req.buttons = MessageButtons::YesNoCancel;
        req.defaultAnswer = second ? MessageAnswer::No : MessageAnswer::Yes;
        break;
    case MB_RETRYCANCEL:
    case MB_ABORTRETRYIGNORE:
        req.buttons = MessageButtons::RetryCancel;
        req.defaultAnswer = second ? MessageAnswer::Cancel : MessageAnswer::Retry;
        break;
    default:
        req.buttons = MessageButtons::Ok;
        req.defaultAnswer = MessageAnswer::Ok;
        break;
    }
    switch (type & 0xF0) {
    case MB_ICONERROR:
        req.icon = MessageIcon::Error;
        break;
    case MB_ICONQUESTION:
        req.icon = MessageIcon::Question;
        break;
    case MB_ICONWARNING:
        req.icon = MessageIcon::Warning;
        break;
    case MB_ICONINFORMATION:
        req.icon = MessageIcon::Information;
        break;
    default:
        break;
    }
    // A logged box with no host UI installed takes the default answer and shows nothing. In other
    // cases the host UI is asked, without holding gMutex while it waits.
    const MessageAnswer a = logged && !hostUiInstalled() ? req.defaultAnswer : hostUi().messageBox(req);
    const int answer = a == MessageAnswer::Ok ? IDOK : a == MessageAnswer::Cancel ? IDCANCEL : a == MessageAnswer::Yes ? IDYES : a == MessageAnswer::No ? IDNO : IDRETRY;
    {
        std::lock_guard<std::mutex> lock(host::gMutex);
        // Recorded after the answer is known, so messageBoxes lists boxes in the order they were
        // answered, including those that weren't shown.
        host::gMessageBoxes.push_back({owner, req.caption, req.text, type, answer});
    }
    return answer;
}

} // namespace

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) { return showMessageBox(owner, text, caption, type, false); }

namespace host {

int loggedMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) { return showMessageBox(owner, text, caption, type, true); }

} // namespace host
