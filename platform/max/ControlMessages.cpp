/*
 * Answers text, check-mark and list messages by reading and changing the fields of the control's
 * window directly. A message is offered to up to three handlers in turn; the first that takes it
 * leaves its answer in result. For lists, items and selected run in parallel and must grow and
 * shrink together, and in a single-selection list selection is the index of the one flag set to 1.
 * Failures are answered as -1.
 */
#include "ControlMessages.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace host {

namespace {

// A null pointer counts as empty text, so WM_SETTEXT with no string clears the text and an added
// line may be blank.
std::wstring messageText(LPARAM p) { return std::wstring(p ? reinterpret_cast<const wchar_t*>(p) : L""); }

// The messages of every control: its text and its check mark; answers false for others.
bool textMessage(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
    case WM_SETTEXT:
        h->text = messageText(l);
        result = TRUE;
        return true;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<wchar_t*>(l);
        // The size in w includes the terminator: with w = 4 and the text "Hello", three characters
        // are copied and buf[3] becomes 0. With w = 0 nothing is written; the test also keeps w -
        // 1 from wrapping round.
        const size_t n = std::min(h->text.size(), w ? static_cast<size_t>(w) - 1 : 0);
        if (buf && w) {
            std::wmemcpy(buf, h->text.data(), n);
            buf[n] = 0;
        }
        result = static_cast<LRESULT>(n);
        return true;
    }
    case WM_GETTEXTLENGTH:
        result = static_cast<LRESULT>(h->text.size());
        return true;
    case BM_GETCHECK:
        result = h->check;
        return true;
    case BM_SETCHECK:
        h->check = static_cast<int>(w);
        result = 0;
        return true;
    default: return false;
    }
}

// A single-selection list's one selected line, which moves with the lines around it.
void followSelected(HWND h) {
    // The flags have already shifted with the insertion or removal, so the position of the 1 is
    // the new index. If the flagged line itself was removed, no 1 is left and the selection
    // becomes -1.
    const auto at = std::find(h->selected.begin(), h->selected.end(), 1);
    h->selection = at == h->selected.end() ? -1 : static_cast<int>(at - h->selected.begin());
}

// The lines of a drop-down list or a list box (the CB_ message or the LB_ one of the same
// meaning): added, removed, counted, their texts and data, and the current line.
bool lineMessage(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    const bool combo = h->kind == ControlKind::ComboBox;
    // Picks the message number by the control's kind, so a list box does not react to a CB_
    // message, nor a drop-down list to an LB_ one.
    const auto is = [&](UINT comboMsg, UINT listMsg) { return msg == (combo ? comboMsg : listMsg); };
    const bool single = !combo && h->listSelection == ListSelection::Single;
    const LRESULT err = -1;
    const int count = static_cast<int>(h->items.size());
    // WPARAM is unsigned; the casts bring a caller's -1 back as -1, which the range checks below
    // rely on.
    const int i = static_cast<int>(static_cast<int64_t>(w));
    const bool inside = i >= 0 && i < count;
    if (is(CB_ADDSTRING, LB_ADDSTRING)) {
        h->items.emplace_back(messageText(l), 0);
        h->selected.push_back(0);
        result = count;
    } else if (is(CB_INSERTSTRING, LB_INSERTSTRING)) {
        // An index outside 0..count appends, so -1 adds at the end; an index equal to count is a
        // valid position too.
        const int at = i < 0 || i > count ? count : i;
        h->items.insert(h->items.begin() + at, {messageText(l), 0});
        h->selected.insert(h->selected.begin() + at, 0);
        if (single) followSelected(h);
        result = at;
    } else if (is(CB_DELETESTRING, LB_DELETESTRING)) {
        if (!inside) {
            result = err;
            return true;
        }
        h->items.erase(h->items.begin() + i);
        h->selected.erase(h->selected.begin() + i);
        if (single) {
            followSelected(h);
        } else if (h->selection >= count - 1) {
            // Keeps the index within the lines that remain: with three lines and selection 2, only
            // 0 and 1 are left after a removal, so the selection is cleared.
            h->selection = -1;
        }
        result = count - 1;
    } else if (is(CB_RESETCONTENT, LB_RESETCONTENT)) {
        h->items.clear();
        h->selected.clear();
        h->selection = -1;
        result = 0;
    } else if (is(CB_GETCOUNT, LB_GETCOUNT)) {
        result = count;
    } else if (is(CB_GETCURSEL, LB_GETCURSEL)) {
        result = h->selection;
    } else if (is(CB_SETCURSEL, LB_SETCURSEL)) {
        // An index out of range clears the selection and answers -1, and passing -1 is the regular
        // way to clear it.
        h->selection = inside ? i : -1;
        if (single) {
            std::fill(h->selected.begin(), h->selected.end(), 0);
            if (h->selection >= 0) h->selected[static_cast<size_t>(h->selection)] = 1;
        }
        result = h->selection < 0 && i != -1 ? err : h->selection;
    } else if (is(CB_GETITEMDATA, LB_GETITEMDATA)) {
        result = inside ? h->items[static_cast<size_t>(i)].second : err;
    } else if (is(CB_SETITEMDATA, LB_SETITEMDATA)) {
        if (inside) h->items[static_cast<size_t>(i)].second = l;
        result = inside ? TRUE : err;
    } else if (is(CB_GETLBTEXT, LB_GETTEXT)) {
        if (!inside) {
            result = err;
            return true;
        }
        const std::wstring& t = h->items[static_cast<size_t>(i)].first;
        // Copies the terminator as well, with no size to check against: the buffer must hold the
        // text's length plus one.
        if (auto* buf = reinterpret_cast<wchar_t*>(l)) std::wmemcpy(buf, t.c_str(), t.size() + 1);
        result = static_cast<LRESULT>(t.size());
    } else if (combo && msg == CB_GETLBTEXTLEN) {
        result = inside ? static_cast<LRESULT>(h->items[static_cast<size_t>(i)].first.size()) : err;
    } else {
        return false;
    }
    return true;
}

// The selected lines of a list box of several: set, read, counted and listed. A
// single-selection list answers LB_ERR to them but to LB_GETSEL, as Windows does.
bool selectedLinesMessage(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    const LRESULT err = -1;
    const int count = static_cast<int>(h->items.size());
    const int i = static_cast<int>(static_cast<int64_t>(w));
    // Handled before the test for a single-selection list, because this message is answered for
    // both sorts.
    if (msg == LB_GETSEL) {
        result = i >= 0 && i < count ? h->selected[static_cast<size_t>(i)] : err;
        return true;
    }
    if (msg != LB_SETSEL && msg != LB_GETSELCOUNT && msg != LB_GETSELITEMS) return false;
    if (h->listSelection == ListSelection::Single) {
        result = err;
    } else if (msg == LB_SETSEL) {
        // LB_SETSEL carries the line in l and the on/off flag in w, the reverse of the index
        // messages above. Line -1 sets or clears the whole list.
        const int at = static_cast<int>(l);
        const bool valid = at == -1 || (at >= 0 && at < count);
        if (at == -1) {
            std::fill(h->selected.begin(), h->selected.end(), w ? 1 : 0);
        } else if (valid) {
            h->selected[static_cast<size_t>(at)] = w ? 1 : 0;
        }
        result = valid ? 0 : err;
    } else if (msg == LB_GETSELCOUNT) {
        result = std::count(h->selected.begin(), h->selected.end(), 1);
    } else {
        auto* out = reinterpret_cast<int*>(l);
        int n = 0;
        // Here w is the capacity of the caller's array. With flags 1, 0, 1, 1 and w = 2, the loop
        // writes 0 and 2, stops and answers 2.
        for (int k = 0; k < count && n < i; ++k) {
            if (h->selected[static_cast<size_t>(k)]) out[n++] = k;
        }
        result = n;
    }
    return true;
}

} // namespace

bool controlMessage(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    if (textMessage(h, msg, w, l, result)) return true;
    // Other kinds stop here, so the list handlers can count on a drop-down list or a list box.
    if (h->kind != ControlKind::ComboBox && h->kind != ControlKind::ListBox) return false;
    if (lineMessage(h, msg, w, l, result)) return true;
    return h->kind == ControlKind::ListBox && selectedLinesMessage(h, msg, w, l, result);
}

} // namespace host
