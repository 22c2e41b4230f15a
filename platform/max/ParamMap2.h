#pragma once
// Parameter maps: rollouts whose controls show and edit a parameter block, on the headless
// window model.
#include <vector>

#include "CustomControls.h"
#include "MaxWin.h"
#include "ParamBlock2.h"

class Interface;
class IMtlParams;
class IParamMap2;

constexpr int ROLLUP_CAT_STANDARD = 4000;
constexpr DWORD APPENDROLL_CLOSED = 0x0001;

class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget*) {}
    virtual void Update(TimeValue) {}
    virtual void SetParamBlock(IParamBlock2*) {}
};

class IParamMap2 {
public:
    IParamMap2(IParamBlock2* pb, MapID id, HINSTANCE hInst, int dialogId, const MCHAR* title, DWORD flags,
               ParamMap2UserDlgProc* proc, HWND parent, int category);
    ~IParamMap2();
    IParamMap2(const IParamMap2&) = delete;
    IParamMap2& operator=(const IParamMap2&) = delete;

    IParamBlock2* GetParamBlock() { return pb_; }
    HWND GetHWnd() { return hwnd_; }
    MapID GetMapID() const { return id_; }
    ParamBlockDesc2* GetDesc() { return pb_ ? pb_->GetDesc() : nullptr; }
    void SetUserDlgProc(ParamMap2UserDlgProc* proc) { proc_ = proc; }
    ParamMap2UserDlgProc* GetUserDlgProc() { return proc_; }
    // Shows the block's current values in the controls.
    void Invalidate(ParamID id = -1, int tabIndex = -1);
    void UpdateUI(TimeValue t);
    void Enable(ParamID id, BOOL onOff, int tabIndex = -1);
    void Show(ParamID id, BOOL showHide, int tabIndex = -1);
    void SetThing(ReferenceTarget* m);
    void SetParamBlock(IParamBlock2* pb);

    const MSTR& title() const { return title_; }
    int category() const { return category_; }
    bool open() const { return open_; }
    int invalidations() const { return invalidations_; }
    void blockDeleted() { pb_ = nullptr; }

private:
    INT_PTR handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void makeControls();
    ParamDef* paramForControl(int ctrlId);
    bool inThisMap(const ParamDef& pd) const;

    IParamBlock2* pb_;
    MapID id_;
    MSTR title_;
    ParamMap2UserDlgProc* proc_;
    HWND hwnd_ = nullptr;
    int category_;
    bool open_;
    int invalidations_ = 0;
    bool updating_ = false;
};

IParamMap2* CreateCPParamMap2(MapID map_id, IParamBlock2* pb, Interface* ip, HINSTANCE hInst, int dialogId, const MCHAR* title,
                              DWORD flags, ParamMap2UserDlgProc* dlgProc = nullptr, HWND hOldRollup = nullptr,
                              int category = ROLLUP_CAT_STANDARD);
IParamMap2* CreateCPParamMap2(IParamBlock2* pb, Interface* ip, HINSTANCE hInst, int dialogId, const MCHAR* title, DWORD flags,
                              ParamMap2UserDlgProc* dlgProc = nullptr, HWND hOldRollup = nullptr, int category = ROLLUP_CAT_STANDARD);
void DestroyCPParamMap2(IParamMap2* m);
IParamMap2* CreateMParamMap2(MapID map_id, IParamBlock2* pb, IMtlParams* ip, HINSTANCE hInst, HWND hmedit, int dialogId,
                             const MCHAR* title, DWORD flags, ParamMap2UserDlgProc* dlgProc = nullptr);
void DestroyMParamMap2(IParamMap2* m);

// Parameter dialogs of materials and maps in the material editor.
class ParamDlg {
public:
    virtual ~ParamDlg() = default;
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* m) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    virtual void SetTime(TimeValue t) = 0;
    virtual void ReloadDialog() = 0;
    virtual void DeleteThis() = 0;
    virtual void ActivateDlg(BOOL onOff) = 0;
};

// The automatic rollouts of one object in the material editor.
class IAutoMParamDlg : public ParamDlg {
public:
    IAutoMParamDlg(ReferenceTarget* thing, ClassDesc2* cd) : thing_(thing), cd_(cd) {}
    ~IAutoMParamDlg() override;
    Class_ID ClassID() override;
    void SetThing(ReferenceTarget* m) override;
    ReferenceTarget* GetThing() override { return thing_; }
    void SetTime(TimeValue t) override;
    void ReloadDialog() override;
    void DeleteThis() override { delete this; }
    void ActivateDlg(BOOL) override {}
    int NumMaps() const { return static_cast<int>(maps_.size()); }
    IParamMap2* GetMap(int i) { return i >= 0 && i < NumMaps() ? maps_[static_cast<size_t>(i)] : nullptr; }
    void AddMap(IParamMap2* m) { maps_.push_back(m); }
    int NumDlgs() const { return static_cast<int>(dlgs_.size()); }
    ParamDlg* GetDlg(int i) { return i >= 0 && i < NumDlgs() ? dlgs_[static_cast<size_t>(i)] : nullptr; }
    void AddDlg(ParamDlg* d) { dlgs_.push_back(d); }

private:
    ReferenceTarget* thing_;
    ClassDesc2* cd_;
    std::vector<IParamMap2*> maps_;
    std::vector<ParamDlg*> dlgs_;
};

namespace host {
// The host's command panel and material editor: parents of the rollouts.
HWND commandPanel();
HWND materialEditor();
// Rollouts open in either, in creation order.
std::vector<IParamMap2*> openParamMaps();
// What the material editor is asked when a map button of a rollout in it is pressed: to open
// the map (wParam: the owner's sub-texmap index) or the material (MEDIT_SUBMTL_BUTTON_MSG,
// wParam: the sub-material index) that the slot of the owner (lParam, the MtlBase) holds.
constexpr UINT MEDIT_TEXMAP_BUTTON_MSG = 0x4402;
constexpr UINT MEDIT_SUBMTL_BUTTON_MSG = WM_USER + 0x4403;
} // namespace host
