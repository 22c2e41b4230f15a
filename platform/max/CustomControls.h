#pragma once
// Custom controls over the window model: buttons, edits, spinners, colour swatches and
// drag-and-drop managers.
#include <climits>

#include "MaxWin.h"
#include "ParamType.h"
#include "Ref.h"

// Notifications the custom controls send to their dialog.
constexpr UINT CC_SPINNER_CHANGE = 0x658;
constexpr UINT CC_SPINNER_BUTTONDOWN = 0x662;
constexpr UINT CC_SPINNER_BUTTONUP = 0x663;
constexpr UINT CC_COLOR_CHANGE = 0x664;
constexpr UINT CC_COLOR_CLOSE = 0x665;

enum CustButType { CBT_PUSH, CBT_CHECK };

class ICustomControl {
public:
    explicit ICustomControl(HWND h) : hwnd_(h) {}
    virtual ~ICustomControl() = default;
    virtual BOOL IsEnabled() { return hwnd_->enabled; }
    virtual void Enable(BOOL onOff = TRUE) { EnableWindow(hwnd_, onOff); }
    virtual void Disable() { Enable(FALSE); }
    virtual HWND GetHwnd() { return hwnd_; }
    virtual void SetTooltip(bool onOff, const MCHAR* text) { hwnd_->tooltip = onOff && text ? text : L""; }

protected:
    HWND hwnd_;
};

class DADMgr;

class ICustButton : public ICustomControl {
public:
    using ICustomControl::ICustomControl;
    void GetText(MCHAR* text, int size);
    MSTR GetText() { return hwnd_->text; }
    void SetText(const MCHAR* text) { SetWindowText(hwnd_, text); }
    void SetType(CustButType t);
    CustButType GetType();
    void SetCheck(BOOL checked);
    BOOL IsChecked();
    void SetDADMgr(DADMgr* dad);
    DADMgr* GetDADMgr();
    void SetHighlightColor(COLORREF c);
    COLORREF GetHighlightColor();
    void SetButtonDownNotify(BOOL) {}
};

class ICustEdit : public ICustomControl {
public:
    using ICustomControl::ICustomControl;
    void GetText(MCHAR* text, int size);
    MSTR GetText() { return hwnd_->text; }
    void SetText(const MCHAR* text) { SetWindowText(hwnd_, text); }
    void SetText(int v);
    void SetText(float v, int precision = 3);
    int GetInt(BOOL* valid = nullptr);
    float GetFloat(BOOL* valid = nullptr);
    void SetLeading(int) {}
    void WantReturn(BOOL) {}
    BOOL GotReturn() { return FALSE; }
    void GiveFocus() {}
    BOOL HasFocus() { return FALSE; }
};

class ISpinnerControl : public ICustomControl {
public:
    using ICustomControl::ICustomControl;
    float GetFVal();
    int GetIVal();
    // Sets the value (clamped to the limits); with notify, the dialog gets CC_SPINNER_CHANGE.
    void SetValue(float v, int notify);
    void SetValue(int v, int notify);
    void SetLimits(float min, float max, int limitCurValue = TRUE);
    void SetLimits(int min, int max, int limitCurValue = TRUE);
    float GetFMin();
    float GetFMax();
    void SetScale(float s);
    float GetScale();
    void SetAutoScale(BOOL on = TRUE);
    BOOL GetAutoScale();
    void SetResetValue(float v);
    void SetResetValue(int v);
    float GetResetValue();
    void LinkToEdit(HWND edit, EditSpinnerType type);
    void SetIndeterminate(BOOL i = TRUE);
    BOOL IsIndeterminate();
    void SetKeyBrackets(BOOL) {}
};

class IColorSwatch : public ICustomControl {
public:
    using ICustomControl::ICustomControl;
    COLORREF GetColor();
    Color GetColorF();
    AColor GetAColor();
    COLORREF SetColor(COLORREF c, int notify = FALSE);
    COLORREF SetColor(const Color& c, int notify = FALSE);
    void SetAColor(const AColor& c, int notify = FALSE);
    void SetModal() {}
    void Activate(int) {}
};

// Drag and drop of maps and materials between controls.
constexpr int OWNER_MEDIT_SAMPLE = 0;
constexpr int OWNER_NODE = 1;
constexpr int OWNER_MTL_TEX = 2;
constexpr int OWNER_SCENE = 3;
constexpr int OWNER_BROWSE_NEW = 4;
constexpr int OWNER_BROWSE_LIB = 5;

class DADMgr {
public:
    virtual ~DADMgr() = default;
    virtual SClass_ID GetDragType(HWND hwnd, POINT p) = 0;
    virtual BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, POINT p, SClass_ID type, BOOL isNew = FALSE) = 0;
    virtual int SlotOwner() { return OWNER_MTL_TEX; }
    virtual ReferenceTarget* GetInstance(HWND hwnd, POINT p, SClass_ID type) = 0;
    virtual void Drop(ReferenceTarget* dropThis, HWND hwnd, POINT p, SClass_ID type, DADMgr* srcMgr = nullptr, BOOL bSrcClone = FALSE) = 0;
    virtual BOOL AutoTooltip() { return FALSE; }
    virtual BOOL LetMeHandleLocalDAD() { return FALSE; }
    virtual void LocalDragAndDrop(HWND, HWND, POINT) {}
    virtual BOOL IsNew(HWND, POINT, SClass_ID) { return FALSE; }
};

// Interfaces of a control; they belong to the control: Release* does nothing.
ICustButton* GetICustButton(HWND h);
void ReleaseICustButton(ICustButton* b);
ICustEdit* GetICustEdit(HWND h);
void ReleaseICustEdit(ICustEdit* e);
ISpinnerControl* GetISpinner(HWND h);
void ReleaseISpinner(ISpinnerControl* s);
IColorSwatch* GetIColorSwatch(HWND h);
IColorSwatch* GetIColorSwatch(HWND h, COLORREF col, const MCHAR* name);
void ReleaseIColorSwatch(IColorSwatch* c);

namespace host {

// State behind the custom control interfaces of one window.
class CustomControlState {
public:
    explicit CustomControlState(HWND h);
    ~CustomControlState();
    ICustButton button;
    ICustEdit edit;
    ISpinnerControl spinner;
    IColorSwatch swatch;
    // Button.
    CustButType buttonType = CBT_PUSH;
    DADMgr* dad = nullptr;
    COLORREF highlight = 0;
    // Spinner.
    float value = 0, minimum = -1e30f, maximum = 1e30f, reset = 0, scale = 0.1f;
    bool autoScale = false, indeterminate = false, isInt = false;
    int ivalue = 0, imin = INT_MIN, imax = INT_MAX; // exact value and limits of integer spinners
    HWND linkedEdit = nullptr;
    EditSpinnerType editType = EDITTYPE_FLOAT;
    // Swatch.
    AColor color {0, 0, 0, 1};
};

CustomControlState& customState(HWND h);
// Whether a spinner of the dialog shows its value in this edit.
bool linkedToSpinner(HWND dlg, const Window* edit);

// What a user does with custom controls: drags a spinner to v (CC_SPINNER_CHANGE, then
// CC_SPINNER_BUTTONUP), right-clicks it (reset value), picks a swatch colour (CC_COLOR_CHANGE;
// red, green and blue of c, the swatch's alpha kept), or drags from one control to another
// through their DADMgrs.
bool dragSpinner(HWND dlg, int id, double v);
bool resetSpinner(HWND dlg, int id);
bool pickColor(HWND dlg, int id, const AColor& c);
bool dragAndDrop(HWND from, HWND to);

} // namespace host
