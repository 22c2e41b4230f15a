/*
 * Gives windows the behaviour of buttons, edits, spinners and colour swatches by keeping extra
 * state beside the window, created when first needed. The interface objects hold just a window
 * handle and reach that state through customState, so asking again for a control's interface
 * returns the same object. Value and colour setters store first and notify the parent afterwards,
 * so a handler that reads the control back sees the new value. The functions that imitate a user
 * go through these same interfaces and messages.
 */
#include "CustomControls.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace host {

// All four interfaces are built on the same window whatever its kind, so they share one state and
// live as long as it does.
CustomControlState::CustomControlState(HWND h) : button(h), edit(h), spinner(h), swatch(h) {}
CustomControlState::~CustomControlState() = default;

CustomControlState& customState(HWND h) {
    if (!h->custom) {
        h->custom = std::make_unique<CustomControlState>(h);
    }
    return *h->custom;
}

// A spinner counts only once it has custom state, since the link to its edit is stored there. A
// null dialog or edit answers false.
bool linkedToSpinner(HWND dlg, const Window* edit) {
    if (!dlg || !edit) {
        return false;
    }
    for (const auto& c : dlg->children) {
        if (c->kind == ControlKind::Spinner && c->custom && c->custom->linkedEdit == edit) {
            return true;
        }
    }
    return false;
}

// The dialog hears button down, then the change, then button up, with the value already stored
// before the last two. A missing or disabled control answers false and sends nothing.
bool dragSpinner(HWND dlg, int id, double v) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled) {
        return false;
    }
    ISpinnerControl* s = GetISpinner(c);
    SendMessage(dlg, CC_SPINNER_BUTTONDOWN, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(s));
    // An integer spinner takes the whole number exactly (a float holds 24 bits).
    if (customState(c).isInt) {
        // Goes through the integer overload: 16777217 arrives intact, while a float would turn it
        // into 16777216. Clamping before rounding keeps a huge v within the range of int.
        s->SetValue(static_cast<int>(std::llround(std::clamp(v, double(INT_MIN), double(INT_MAX)))), TRUE);
    } else {
        s->SetValue(static_cast<float>(v), TRUE);
    }
    SendMessage(dlg, CC_SPINNER_BUTTONUP, MAKEWPARAM(id, TRUE), reinterpret_cast<LPARAM>(s));
    return true;
}

bool resetSpinner(HWND dlg, int id) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled) {
        return false;
    }
    ISpinnerControl* s = GetISpinner(c);
    // The reset value is a float, so the float overload runs for integer spinners too and rounds
    // into the integer value. The change notice is sent before the button-up.
    s->SetValue(s->GetResetValue(), TRUE);
    SendMessage(dlg, CC_SPINNER_BUTTONUP, MAKEWPARAM(id, TRUE), reinterpret_cast<LPARAM>(s));
    return true;
}

bool pickColor(HWND dlg, int id, const AColor& col) {
    HWND c = dlg ? dlg->child(id) : nullptr;
    if (!c || !c->enabled) {
        return false;
    }
    // A colour chooser picks red, green and blue: the swatch keeps the alpha it holds.
    GetIColorSwatch(c)->SetColor(Color(col.r, col.g, col.b), TRUE);
    return true;
}

// Both controls need a drag-and-drop manager, but only the target has to be enabled. The source
// names the type and supplies the object; the target decides whether to accept it and then takes
// it.
bool dragAndDrop(HWND from, HWND to) {
    if (!from || !to || !from->custom || !to->custom || !from->custom->dad || !to->custom->dad || !to->enabled) {
        return false;
    }
    DADMgr* src = from->custom->dad;
    DADMgr* dst = to->custom->dad;
    const POINT p;
    const SClass_ID type = src->GetDragType(from, p);
    // A type of 0 means the source has nothing to drag from here.
    if (!type) {
        return false;
    }
    // A drop onto the same control may be left entirely to its manager; then the object is not
    // fetched and OkToDrop and Drop are not called.
    if (from == to && src->LetMeHandleLocalDAD()) {
        src->LocalDragAndDrop(from, to, p);
        return true;
    }
    ReferenceTarget* inst = src->GetInstance(from, p, type);
    if (!dst->OkToDrop(inst, from, to, p, type, src->IsNew(from, p, type))) {
        return false;
    }
    dst->Drop(inst, to, p, type, src, FALSE);
    return true;
}

} // namespace host

using host::customState;

void ICustButton::GetText(MCHAR* text, int size) { GetWindowText(hwnd_, text, size); }
void ICustButton::SetType(CustButType t) { customState(hwnd_).buttonType = t; }
CustButType ICustButton::GetType() { return customState(hwnd_).buttonType; }
void ICustButton::SetCheck(BOOL checked) { hwnd_->check = checked ? 1 : 0; }
BOOL ICustButton::IsChecked() { return hwnd_->check != 0; }
void ICustButton::SetDADMgr(DADMgr* dad) { customState(hwnd_).dad = dad; }
DADMgr* ICustButton::GetDADMgr() { return customState(hwnd_).dad; }
void ICustButton::SetHighlightColor(COLORREF c) { customState(hwnd_).highlight = c; }
COLORREF ICustButton::GetHighlightColor() { return customState(hwnd_).highlight; }

void ICustEdit::GetText(MCHAR* text, int size) { GetWindowText(hwnd_, text, size); }
void ICustEdit::SetText(int v) { SetWindowText(hwnd_, std::to_wstring(v).c_str()); }

void ICustEdit::SetText(float v, int precision) {
    wchar_t buf[64];
    swprintf(buf, 64, L"%.*f", precision, static_cast<double>(v));
    SetWindowText(hwnd_, buf);
}

int ICustEdit::GetInt(BOOL* valid) {
    wchar_t* end = nullptr;
    // Reads the leading number and ignores what follows: "12abc" gives 12 and is valid. Text with
    // no number at the start gives 0, and valid becomes FALSE because the end pointer never moved.
    const long v = std::wcstol(hwnd_->text.c_str(), &end, 10);
    if (valid) {
        *valid = end != hwnd_->text.c_str();
    }
    return static_cast<int>(v);
}

float ICustEdit::GetFloat(BOOL* valid) {
    wchar_t* end = nullptr;
    const float v = std::wcstof(hwnd_->text.c_str(), &end);
    if (valid) {
        *valid = end != hwnd_->text.c_str();
    }
    return v;
}

namespace {
// Rounds only the displayed text: a value of 0.12345 shows as 0.123 while the spinner keeps its
// full precision. A spinner without a linked edit has nothing to refresh.
void showInEdit(host::CustomControlState& s) {
    if (!s.linkedEdit) {
        return;
    }
    if (s.isInt) {
        SetWindowText(s.linkedEdit, std::to_wstring(s.ivalue).c_str());
    } else {
        wchar_t buf[64];
        swprintf(buf, 64, L"%.3f", static_cast<double>(s.value));
        SetWindowText(s.linkedEdit, buf);
    }
}
} // namespace

float ISpinnerControl::GetFVal() { return customState(hwnd_).value; }
int ISpinnerControl::GetIVal() {
    auto& s = customState(hwnd_);
    // A float spinner answers the nearest whole number, halves away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    return s.isInt ? s.ivalue : static_cast<int>(std::lround(s.value));
}

// Keeps a float and an integer form side by side, each clamped to its own limits. On an integer
// spinner limited to 0..10, 7.6 leaves 7.6 in value and 8 in ivalue, and the edit shows 8. Setting
// a value also ends the indeterminate state.
void ISpinnerControl::SetValue(float v, int notify) {
    auto& s = customState(hwnd_);
    s.value = std::clamp(v, s.minimum, s.maximum);
    // Integers keep their exact value (a float holds 24 bits).
    s.ivalue = static_cast<int>(std::clamp(std::llround(static_cast<double>(v)), static_cast<long long>(s.imin), static_cast<long long>(s.imax)));
    s.indeterminate = false;
    showInEdit(s);
    if (notify && hwnd_->parent) {
        SendMessage(hwnd_->parent, CC_SPINNER_CHANGE, MAKEWPARAM(hwnd_->id, 0), reinterpret_cast<LPARAM>(this));
    }
}

// Reuses the float overload for the shared work, then repairs what the float lost: 16777217 passes
// through it as 16777216, so ivalue is assigned again and the edit rewritten. The inner call gets
// FALSE so that the parent is notified once, after the exact value is back.
void ISpinnerControl::SetValue(int v, int notify) {
    auto& s = customState(hwnd_);
    s.isInt = true;
    const int exact = std::clamp(v, s.imin, s.imax);
    s.ivalue = exact;
    SetValue(static_cast<float>(exact), FALSE);
    s.ivalue = exact;
    showInEdit(s);
    if (notify && hwnd_->parent) {
        SendMessage(hwnd_->parent, CC_SPINNER_CHANGE, MAKEWPARAM(hwnd_->id, 0), reinterpret_cast<LPARAM>(this));
    }
}

void ISpinnerControl::SetLimits(float mn, float mx, int limitCurValue) {
    auto& s = customState(hwnd_);
    s.minimum = mn;
    s.maximum = mx;
    if (limitCurValue) {
        // Pulling the current value into the new limits refreshes the edit but sends the dialog no
        // change notice.
        s.value = std::clamp(s.value, mn, mx);
        showInEdit(s);
    }
}

void ISpinnerControl::SetLimits(int mn, int mx, int limitCurValue) {
    auto& s = customState(hwnd_);
    s.isInt = true;
    // The limits are kept as integers besides the float copies because a float cannot hold them
    // all: INT_MAX would round up to 2147483648.
    s.imin = mn;
    s.imax = mx;
    SetLimits(static_cast<float>(mn), static_cast<float>(mx), limitCurValue);
    if (limitCurValue) {
        s.ivalue = std::clamp(s.ivalue, mn, mx);
    }
}

float ISpinnerControl::GetFMin() { return customState(hwnd_).minimum; }
float ISpinnerControl::GetFMax() { return customState(hwnd_).maximum; }
// Choosing a scale by hand switches automatic scaling off.
void ISpinnerControl::SetScale(float s) { customState(hwnd_).scale = s; customState(hwnd_).autoScale = false; }
float ISpinnerControl::GetScale() { return customState(hwnd_).scale; }
void ISpinnerControl::SetAutoScale(BOOL on) { customState(hwnd_).autoScale = on != FALSE; }
BOOL ISpinnerControl::GetAutoScale() { return customState(hwnd_).autoScale; }
void ISpinnerControl::SetResetValue(float v) { customState(hwnd_).reset = v; }
void ISpinnerControl::SetResetValue(int v) { customState(hwnd_).reset = static_cast<float>(v); }
float ISpinnerControl::GetResetValue() { return customState(hwnd_).reset; }

// The edit type decides whether the spinner is an integer one, overriding what earlier integer
// limits or values had set; time counts as integer. The current value appears in the edit at once.
void ISpinnerControl::LinkToEdit(HWND edit, EditSpinnerType type) {
    auto& s = customState(hwnd_);
    s.linkedEdit = edit;
    s.editType = type;
    s.isInt = type == EDITTYPE_INT || type == EDITTYPE_POS_INT || type == EDITTYPE_TIME;
    showInEdit(s);
}

void ISpinnerControl::SetIndeterminate(BOOL i) { customState(hwnd_).indeterminate = i != FALSE; }
BOOL ISpinnerControl::IsIndeterminate() { return customState(hwnd_).indeterminate; }

COLORREF IColorSwatch::GetColor() { return Color(customState(hwnd_).color).toRGB(); }
Color IColorSwatch::GetColorF() { return Color(customState(hwnd_).color); }
AColor IColorSwatch::GetAColor() { return customState(hwnd_).color; }

COLORREF IColorSwatch::SetColor(COLORREF c, int notify) {
    const COLORREF old = GetColor();
    // A COLORREF has no alpha, so the swatch's present alpha is carried over. The old colour is
    // read first because it is the return value.
    SetAColor(AColor(Color(c), customState(hwnd_).color.a), notify);
    return old;
}

COLORREF IColorSwatch::SetColor(const Color& c, int notify) {
    const COLORREF old = GetColor();
    SetAColor(AColor(c, customState(hwnd_).color.a), notify);
    return old;
}

// Both SetColor overloads end here, so this is the one place where the colour is stored and the
// parent told.
void IColorSwatch::SetAColor(const AColor& c, int notify) {
    customState(hwnd_).color = c;
    if (notify && hwnd_->parent) {
        SendMessage(hwnd_->parent, CC_COLOR_CHANGE, MAKEWPARAM(hwnd_->id, 0), reinterpret_cast<LPARAM>(this));
    }
}

namespace {
// A control made on demand takes the kind of the first interface asked of it.
host::CustomControlState* stateAs(HWND h, host::ControlKind kind) {
    if (!h) {
        return nullptr;
    }
    // Only a control still marked Custom changes its kind. One whose kind is settled keeps it,
    // even when another interface is requested, and still gets its state returned.
    if (h->kind == host::ControlKind::Custom) {
        h->kind = kind;
    }
    return &customState(h);
}
} // namespace

ICustButton* GetICustButton(HWND h) {
    auto* s = stateAs(h, host::ControlKind::CustButton);
    return s ? &s->button : nullptr;
}
void ReleaseICustButton(ICustButton*) {}
ICustEdit* GetICustEdit(HWND h) {
    auto* s = stateAs(h, host::ControlKind::CustEdit);
    return s ? &s->edit : nullptr;
}
void ReleaseICustEdit(ICustEdit*) {}
ISpinnerControl* GetISpinner(HWND h) {
    auto* s = stateAs(h, host::ControlKind::Spinner);
    return s ? &s->spinner : nullptr;
}
void ReleaseISpinner(ISpinnerControl*) {}
IColorSwatch* GetIColorSwatch(HWND h) {
    auto* s = stateAs(h, host::ControlKind::ColorSwatch);
    return s ? &s->swatch : nullptr;
}

IColorSwatch* GetIColorSwatch(HWND h, COLORREF col, const MCHAR*) {
    IColorSwatch* s = GetIColorSwatch(h);
    if (s) {
        // Sets the starting colour without notifying the dialog and keeps the swatch's alpha; the
        // name argument is ignored.
        s->SetColor(col, FALSE);
    }
    return s;
}

void ReleaseIColorSwatch(IColorSwatch*) {}
