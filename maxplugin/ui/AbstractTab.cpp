/*
 * Ties the controls of a settings dialog to a MaxSettings store and gives material and map slots
 * their buttons. dialogProc attaches the Tab to its window and then calls init(); the add
 * functions look controls up in that window, so they can run only from then on. Each one builds a
 * widget, shows the stored value in it and files it under its property id. commitAll() later
 * writes back the widgets whose commits() test passes. MapButton stands apart from the store: drag
 * and drop and the browser both end in its set(), which swaps the single reference held by its
 * Slot.
 */
#include "ui/AbstractTab.h"

#include <climits>
#include <cmath>

#include "Interface.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "RendParams.h"
#include "Reporting.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"

namespace Nuvela::Abstract {

namespace {

// Values of different types are never equal. Two NaNs count as equal, since otherwise an untouched
// control showing NaN would look edited at each commit.
bool sameValue(const PropertyValue& a, const PropertyValue& b) {
    if (a.getType() != b.getType()) {
        return false;
    }
    switch (a.getType()) {
    case PropertyValue::TYPE_INT: return a.getInt() == b.getInt();
    case PropertyValue::TYPE_FLOAT: return a.getFloat() == b.getFloat() || (std::isnan(a.getFloat()) && std::isnan(b.getFloat()));
    case PropertyValue::TYPE_BOOL: return a.getBool() == b.getBool();
    case PropertyValue::TYPE_VEC3: return a.getRgb() == b.getRgb();
    case PropertyValue::TYPE_STRING: return a.getString() == b.getString();
    default: return true;
    }
}

// Upper end of the integer spinner range, 1073741823; the lower end is -1073741824. Scaled limits
// are cut to this range before the cast to int.
constexpr int SPINNER_INT_LIMIT = (1 << 30) - 1;

} // namespace

// The value is read back after setting because a control may not hold it exactly. given_ keeps
// what the store had and shown_ what the control made of it; commits() needs both.
void Tab::Widget::show(const PropertyValue& stored) {
    setValue(stored);
    given_ = stored;
    shown_ = getValue();
}

// True when the control no longer reads as it did in show(). Also true when it could not represent
// the stored value and the store still holds that value: with an integer spinner of scale 2, a
// stored 7 is shown as 3 and reads back as 6, so 6 is committed without an edit. If the store has
// changed since, the newer value wins and an untouched control writes nothing.
bool Tab::Widget::commits(const PropertyValue& stored) const {
    if (!sameValue(getValue(), shown_)) return true;
    return !sameValue(shown_, given_) && sameValue(stored, given_);
}

PropertyValue Tab::Checkbox::getValue() const {
    return PropertyValue(IsDlgButtonChecked(dialog_, id_) != BST_UNCHECKED);
}

void Tab::Checkbox::setValue(const PropertyValue& value) {
    value.checkType(PropertyValue::TYPE_BOOL);
    CheckDlgButton(dialog_, id_, value.getBool() ? BST_CHECKED : BST_UNCHECKED);
}

void Tab::Checkbox::setEnabled(bool enabled) {
    EnableWindow(GetDlgItem(dialog_, id_), enabled);
}

// The control works in stored value divided by scale, so a stored 0.5 with scale 0.01 appears as
// about 50. Scale must be positive: zero cannot divide, and a negative one would swap the limits.
Tab::Spinner::Spinner(HWND dialog, int propertyId, int editId, int spinnerId, float scale, bool worldUnits)
    : dialog_(dialog), spinner_(GetISpinner(GetDlgItem(dialog, spinnerId))), edit_(GetDlgItem(dialog, editId)), scale_(scale) {
    double minimum = 0, maximum = 0, def = 0;
    const PropertyDescriptor* d = PropertyDescriptor::get(propertyId);
    if (d) {
        integer_ = d->type == PropertyValue::TYPE_INT;
        if (integer_) {
            minimum = d->minimum.getInt();
            maximum = d->maximum.getInt();
            def = d->defaultValue.getInt();
        } else {
            minimum = d->minimum.getFloat();
            maximum = d->maximum.getFloat();
            def = d->defaultValue.getFloat();
        }
    } else {
        // An id without a property descriptor may still be a parameter of the renderer's block.
        // Type, range and default then come from its definition, and anything but a float or world
        // parameter throws.
        const ParamDef* pd = NuvelaPb::descriptor().FindParamDef(static_cast<ParamID>(propertyId));
        if (!pd || (pd->type != TYPE_FLOAT && pd->type != TYPE_WORLD)) {
            throw makeStopException("settings\\dialogTabs\\AbstractTab", 41);
        }
        integer_ = false;
        minimum = pd->range_low;
        maximum = pd->range_high;
        def = pd->def_v[0];
    }
    // The integer type takes precedence, so worldUnits matters only for float values.
    spinner_->LinkToEdit(GetDlgItem(dialog, editId), integer_ ? EDITTYPE_INT : worldUnits ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT);
    if (integer_) {
        spinner_->SetResetValue(static_cast<int>(std::trunc(def / scale_)));
        // Clamped as double first, because a scale below 1 can push the quotient beyond int:
        // 2147483647 / 0.5 would not fit.
        const double lo = std::max(std::trunc(minimum / scale_), -double(1 << 30));
        const double hi = std::min(std::trunc(maximum / scale_), double(SPINNER_INT_LIMIT));
        spinner_->SetLimits(static_cast<int>(lo), static_cast<int>(hi), TRUE);
    } else {
        spinner_->SetResetValue(static_cast<float>(def / scale_));
        spinner_->SetLimits(static_cast<float>(minimum / scale_), static_cast<float>(maximum / scale_), TRUE);
    }
    spinner_->SetAutoScale(TRUE);
}

PropertyValue Tab::Spinner::getValue() const {
    if (integer_) {
        // Truncates toward zero, as setValue() does, so an integer value that is not a multiple of
        // the scale does not survive the round trip.
        return PropertyValue(static_cast<int>(std::trunc(spinner_->GetIVal() * scale_)));
    }
    return PropertyValue(static_cast<float>(spinner_->GetFVal() * scale_));
}

void Tab::Spinner::setValue(const PropertyValue& value) {
    value.checkType(integer_ ? PropertyValue::TYPE_INT : PropertyValue::TYPE_FLOAT);
    if (integer_) {
        spinner_->SetValue(static_cast<int>(std::trunc(value.getInt() / scale_)), FALSE);
    } else {
        spinner_->SetValue(static_cast<float>(value.getFloat() / scale_), FALSE);
    }
}

void Tab::Spinner::setEnabled(bool enabled) {
    spinner_->Enable(enabled);
    EnableWindow(edit_, enabled);
}

// The setting's value is the item data of the selected row, not the row's index.
PropertyValue Tab::Listbox::getValue() const {
    const LRESULT sel = SendMessage(list_, CB_GETCURSEL, 0, 0);
    return PropertyValue(static_cast<int>(SendMessage(list_, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
}

void Tab::Listbox::setValue(const PropertyValue& value) {
    value.checkType(PropertyValue::TYPE_INT);
    // Looks the value up by item data, since row order need not follow the values.
    for (int i = 0; i <= 10000; ++i) {
        if (SendMessage(list_, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value.getInt()) {
            SendMessage(list_, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
    // An unlisted value falls back to the first row. With rows 0, 1, 2 and a stored 7, the control
    // reads 0, and commitAll() replaces the 7 unless the store has changed meanwhile.
    SendMessage(list_, CB_SETCURSEL, 0, 0);
    // The shared record keeps a repeat from being reported again; without a record each failure is
    // reported.
    if (errors_ && !errors_->emplace(propertyId_, value.getInt()).second) {
        return;
    }
    report({Severity::Error, {}, L"Error in listbox", {}, L"WTF", MB_OK});
}

void Tab::Listbox::setEnabled(bool enabled) {
    EnableWindow(list_, enabled);
}

Tab::Tab(MaxSettings& s, int dlg, int k, const String& t) : settings(s), dialogId(dlg), key(k), title(t) {}

Tab::~Tab() = default;

// All widgets are written at one time value, the current frame. The store is read again for each
// widget so that commits() can notice changes made since show(). Controls outside the widget map
// follow in commitControls().
void Tab::commitAll() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (auto& [id, w] : widgets) {
        if (w->commits(storedValue(id, *w))) {
            settings.setAtTime(id, w->getValue(), t);
            w->markCommitted();
        }
    }
    commitControls();
}

// Must read the same way as the matching add function: list boxes without a time, the others at
// the current time. Otherwise commits() would compare values from two different sources.
PropertyValue Tab::storedValue(int propertyId, const Widget& widget) const {
    if (dynamic_cast<const Listbox*>(&widget)) return settings.get(propertyId);
    Interval valid;
    return settings.getAtTime(propertyId, GetCOREInterface()->GetTime(), valid, 0);
}

void Tab::addCheckbox(int propertyId, int controlId, const wchar_t* tooltip) {
    auto w = std::make_unique<Checkbox>(window, controlId);
    Interval valid;
    w->show(settings.getAtTime(propertyId, GetCOREInterface()->GetTime(), valid, 0));
    // The map owns the widget, and adding the same property again replaces the earlier one.
    widgets[propertyId] = std::move(w);
    if (tooltip && *tooltip) {
        addTooltip(tooltip, controlId);
    }
}

void Tab::addSpinner(int propertyId, int editId, int spinnerId, const wchar_t* tooltip, float scale, bool worldUnits) {
    auto w = std::make_unique<Spinner>(window, propertyId, editId, spinnerId, scale, worldUnits);
    Interval valid;
    w->show(settings.getAtTime(propertyId, GetCOREInterface()->GetTime(), valid, 0));
    widgets[propertyId] = std::move(w);
    if (tooltip && *tooltip) {
        addTooltip(tooltip, editId);
        if (spinnerId != 0) {
            addTooltip(tooltip, spinnerId);
        }
    }
}

void Tab::addListbox(int propertyId, int controlId, const std::pair<int, const wchar_t*>* items, int count, const wchar_t* tooltip) {
    HWND list = GetDlgItem(window, controlId);
    // Emptying the list first keeps rows from doubling when it is filled again.
    SendMessage(list, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i) {
        const LRESULT at = SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].second));
        // Uses the index returned by CB_ADDSTRING, because a sorted list may insert the row
        // somewhere other than at i.
        SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), items[i].first);
    }
    auto w = std::make_unique<Listbox>(window, controlId, propertyId, listErrors);
    // Rows must be in place before this, as setValue() searches them.
    w->show(settings.get(propertyId));
    widgets[propertyId] = std::move(w);
    if (tooltip && *tooltip) {
        addTooltip(tooltip, controlId);
    }
}

void Tab::addTooltip(const wchar_t* text, int controlId) {
    if (HWND c = GetDlgItem(window, controlId)) {
        c->tooltip = text;
    }
}

void Tab::enableWidget(int propertyId, bool enabled) {
    if (Widget* w = widget(propertyId)) {
        w->setEnabled(enabled);
    }
}

// Returns null for a property without a widget, which lets enableWidget() ignore such ids. The
// pointer stays owned by the map.
Tab::Widget* Tab::widget(int propertyId) const {
    auto it = widgets.find(propertyId);
    return it == widgets.end() ? nullptr : it->second.get();
}

// The Tab travels in the window's user data. Messages can arrive before WM_INITDIALOG has stored
// it or after WM_DESTROY has cleared it, hence the null checks.
INT_PTR Tab::dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Tab* tab = reinterpret_cast<Tab*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_INITDIALOG:
        tab = reinterpret_cast<Tab*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, lParam);
        // Set before init(), because the add functions find their controls through it.
        tab->window = hwnd;
        tab->init();
        return TRUE;
    case WM_COMMAND:
        if (!tab) {
            return TRUE;
        }
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            HWND list = GetDlgItem(hwnd, LOWORD(wParam));
            const LRESULT sel = SendMessage(list, CB_GETCURSEL, 0, 0);
            // Handlers receive the selected row's item data, that is the setting's value, rather
            // than its index.
            tab->onListChanged(LOWORD(wParam), SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
        } else {
            tab->onCommand(WM_COMMAND, wParam, lParam);
        }
        return TRUE;
    case CC_SPINNER_CHANGE:
    case CC_SPINNER_BUTTONUP:
        if (tab) {
            tab->onSpinnerChanged(LOWORD(wParam));
        }
        return TRUE;
    case WM_PAINT:
        if (tab) {
            tab->onPaint();
        }
        // FALSE leaves the message to the default dialog handling, which still has to paint and
        // validate the window.
        return FALSE;
    case WM_DESTROY:
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return TRUE;
    default: return FALSE;
    }
}

} // namespace Nuvela::Abstract

namespace Nuvela {

// The one reference of a slot button.
class MapButton::Slot : public ReferenceMaker {
public:
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    // Called by ReplaceReference(), which also does the reference bookkeeping. Change the slot
    // through that call; assigning target directly would bypass it.
    void SetReference(int, RefTargetHandle t) override { target = t; }
    ReferenceTarget* target = nullptr;
};

class MapButton::Drag : public DADMgr {
public:
    explicit Drag(MapButton& b) : button(b) {}
    SClass_ID GetDragType(HWND, POINT) override { return button.dragType(); }
    // The offered type must match the slot's kind, and so must the object if there is one. A null
    // object is accepted and empties the slot.
    BOOL OkToDrop(ReferenceTarget* dropThis, HWND, HWND, POINT, SClass_ID type, BOOL) override {
        return type == button.dragType() && (dropThis == nullptr || dropThis->SuperClassID() == type);
    }
    // Hands out the held object itself, so a drag from this button passes on the same instance.
    ReferenceTarget* GetInstance(HWND, POINT, SClass_ID) override { return button.current(); }
    void Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID, DADMgr*, BOOL) override {
        button.set(static_cast<MtlBase*>(dropThis));
    }
    MapButton& button;
};

// The control keeps a raw pointer to drag_, and drag_ a reference to this object. A MapButton must
// therefore stay at one address, and its destructor detaches the manager.
MapButton::MapButton(HWND dialog, int controlId, int kind)
    : dialog_(dialog), control_(GetDlgItem(dialog, controlId)), kind_(kind), slot_(std::make_unique<Slot>()),
      drag_(std::make_unique<Drag>(*this)) {
    ICustButton* b = GetICustButton(control_);
    b->SetType(CBT_PUSH);
    b->SetDADMgr(drag_.get());
    updateText();
}

MapButton::~MapButton() {
    // The rollout's window may be gone already: ask for the button only while it lives.
    if (IsWindow(control_)) {
        if (ICustButton* b = GetICustButton(control_)) b->SetDADMgr(nullptr);
    }
    // Released while slot_ still exists, so the target is not left with a dependent that has been
    // destroyed.
    slot_->ReplaceReference(0, nullptr, FALSE);
}

SClass_ID MapButton::dragType() const {
    return kind_ == KIND_MATERIAL ? MATERIAL_CLASS_ID : TEXMAP_CLASS_ID;
}

MtlBase* MapButton::current() const {
    return static_cast<MtlBase*>(slot_->target);
}

// Null for a material slot as well as for an empty one; material() is the counterpart. The casts
// rely on set() admitting only objects of dragType().
Texmap* MapButton::map() const {
    return kind_ == KIND_MATERIAL ? nullptr : static_cast<Texmap*>(slot_->target);
}

Mtl* MapButton::material() const {
    return kind_ == KIND_MATERIAL ? static_cast<Mtl*>(slot_->target) : nullptr;
}

// An object of the wrong class is treated as null, so it clears the slot instead of leaving the
// old content. The label is refreshed last because it reads the slot.
void MapButton::set(MtlBase* object) {
    if (object && object->SuperClassID() != dragType()) {
        object = nullptr;
    }
    slot_->ReplaceReference(0, object, FALSE);
    updateText();
}

void MapButton::updateText() {
    MtlBase* c = current();
    SetWindowText(control_, c ? c->GetName().data() : L"[---]");
}

bool MapButton::browse() {
    BOOL newMat = FALSE, cancel = FALSE;
    MtlBase* choice = DoMaterialBrowseDlg(dialog_, kind_ == KIND_MATERIAL ? 13 : 14, newMat, cancel);
    // Cancelling keeps the slot and returns false. A null choice without cancel goes on to set(),
    // empties the slot and returns true.
    if (cancel) {
        return false;
    }
    // Only a real texture map may be cast and given its slot type; a choice of another class is
    // turned away by set().
    if (choice && kind_ != KIND_MATERIAL && choice->SuperClassID() == TEXMAP_CLASS_ID) {
        static_cast<Texmap*>(choice)->InitSlotType(kind_ == KIND_ENVIRONMENT ? MAPSLOT_ENVIRON : MAPSLOT_TEXTURE);
    }
    set(choice);
    return true;
}

} // namespace Nuvela
