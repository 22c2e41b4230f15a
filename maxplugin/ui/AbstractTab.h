#pragma once
// Rollouts of the renderer's Render Setup tab: the rollout base with its shared dialog
// procedure, the widgets that tie one control to one setting, and the map/material slot button.
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "CustomControls.h"
#include "MaxWin.h"
#include "base/Object.h"
#include "settings/PropertyValue.h"
#include "base/String.h"

class Mtl;
class MtlBase;
class Texmap;

namespace Nuvela {

class MaxSettings;

namespace Abstract {

class Tab : public Polymorphic {
public:
    // A control bound to one setting. It remembers the stored value it was given and what it
    // then showed: a commit writes what the user changed, and what the control shows in place
    // of a value it cannot show (item 0 for a list value without an item, a value clamped to
    // the control's limits) while the store still holds that value; a setting that another
    // rollout also shows keeps the edit made there.
    class Widget : public Polymorphic {
    public:
        virtual PropertyValue getValue() const = 0;
        virtual void setValue(const PropertyValue& value) = 0;
        virtual void setEnabled(bool enabled) = 0;
        // Shows the stored value.
        void show(const PropertyValue& stored);
        // Whether a commit writes the control's value over stored, the value the store holds now.
        bool commits(const PropertyValue& stored) const;
        void markCommitted() { given_ = shown_ = getValue(); }

    private:
        PropertyValue given_;
        PropertyValue shown_;
    };

    class Checkbox : public Widget {
    public:
        Checkbox(HWND dialog, int controlId) : dialog_(dialog), id_(controlId) {}
        PropertyValue getValue() const override;
        void setValue(const PropertyValue& value) override;
        void setEnabled(bool enabled) override;

    private:
        HWND dialog_;
        int id_;
    };

    class Spinner : public Widget {
    public:
        // Limits and reset value from the property's descriptor, divided by scale.
        Spinner(HWND dialog, int propertyId, int editId, int spinnerId, float scale, bool worldUnits);
        PropertyValue getValue() const override;
        void setValue(const PropertyValue& value) override;
        void setEnabled(bool enabled) override;
        ISpinnerControl* control() const { return spinner_; }

    private:
        HWND dialog_;
        ISpinnerControl* spinner_;
        HWND edit_;
        bool integer_;
        double scale_;
    };

    // (property id, value) pairs whose list error a dialog has shown.
    using ListErrors = std::set<std::pair<int, int>>;

    class Listbox : public Widget {
    public:
        // errors: where the dialog notes the list errors it showed (none: every one is shown).
        Listbox(HWND dialog, int controlId, int propertyId, ListErrors* errors)
            : dialog_(dialog), list_(GetDlgItem(dialog, controlId)), propertyId_(propertyId), errors_(errors) {}
        PropertyValue getValue() const override;
        // Selects the item whose data equals the value; without one, item 0 and the message
        // box "Error in listbox", once per dialog for one setting and value.
        void setValue(const PropertyValue& value) override;
        void setEnabled(bool enabled) override;

    private:
        HWND dialog_;
        HWND list_;
        int propertyId_;
        ListErrors* errors_;
    };

    Tab(MaxSettings& settings, int dialogId, int key, const String& title);
    ~Tab() override;
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    virtual void init() = 0;
    virtual void onSpinnerChanged(int) {}
    virtual void onListChanged(int, LPARAM) {}
    virtual void onCommand(UINT, WPARAM, LPARAM) {}
    virtual void commitControls() {}
    virtual void onPaint() {}
    virtual void updateEnabledState() {}

    // The widgets into the store (ascending property id, current time), each that commits
    // (Widget::commits), then commitControls. A validation failure of the store propagates.
    void commitAll();

    void addCheckbox(int propertyId, int controlId, const wchar_t* tooltip);
    void addSpinner(int propertyId, int editId, int spinnerId, const wchar_t* tooltip, float scale = 1.f, bool worldUnits = false);
    void addListbox(int propertyId, int controlId, const std::pair<int, const wchar_t*>* items, int count, const wchar_t* tooltip);
    void addTooltip(const wchar_t* text, int controlId);
    // The stored value a widget shows: a list's at time 0, the others' at the current time.
    PropertyValue storedValue(int propertyId, const Widget& widget) const;

    // Enables or disables the widget of a property id (nothing when none is bound).
    void enableWidget(int propertyId, bool enabled);
    Widget* widget(int propertyId) const;

    static INT_PTR dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    MaxSettings& settings;
    HWND window = nullptr;
    const int dialogId;
    const int key;
    const String title;
    // The list errors of the dialog that shows this rollout: a rollout rebuilt within one
    // dialog (a rejected dialog, a refresh) does not show the same error again.
    ListErrors* listErrors = nullptr;

protected:
    std::map<int, std::unique_ptr<Widget>> widgets;
};

} // namespace Abstract

// A material (kind 0) or map (1 environment, 2 texture) slot button. The slot holds a
// reference that the host tracks: a deleted map or material empties it.
class MapButton {
public:
    static constexpr int KIND_MATERIAL = 0;
    static constexpr int KIND_ENVIRONMENT = 1;
    static constexpr int KIND_TEXTURE = 2;

    MapButton(HWND dialog, int controlId, int kind);
    ~MapButton();
    MapButton(const MapButton&) = delete;
    MapButton& operator=(const MapButton&) = delete;

    // The browser with a none entry; a choice replaces the slot (maps get the slot type of
    // the kind). Answers false when the user cancelled.
    bool browse();
    void updateText();
    MtlBase* current() const;
    Texmap* map() const;
    Mtl* material() const;
    // Sets the slot (a map for kinds 1 and 2, a material for kind 0); other objects empty it.
    void set(MtlBase* object);
    int kind() const { return kind_; }
    SClass_ID dragType() const;
    HWND control() const { return control_; }

private:
    class Slot;
    class Drag;
    HWND dialog_;
    HWND control_;
    int kind_;
    std::unique_ptr<Slot> slot_;
    std::unique_ptr<Drag> drag_;
};

} // namespace Nuvela
