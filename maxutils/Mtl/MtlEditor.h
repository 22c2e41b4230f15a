#pragma once
// The main material's editor: the small "M" buttons of its rollouts, the parameter accessor
// that keeps them and the slots' switches in step with the maps, and the dialog rules.
#include "Mtl/Mtl.h"

namespace Nuvela {

// Dialog procedure of one rollout ("Basic options", "Self illumination", "Advanced options").
class MtlMainDlgProc : public ParamMap2UserDlgProc {
public:
    MtlMainDlgProc(Mtl* mtl, HWND hwMtlEdit, MapID rollout) : mtl_(mtl), hwMtlEdit_(hwMtlEdit), rollout_(rollout) {}
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
    void SetThing(ReferenceTarget* m) override { mtl_ = dynamic_cast<Mtl*>(m); }

private:
    void releaseButtons();

    Mtl* mtl_;
    HWND hwMtlEdit_;
    MapID rollout_;
    ISpinnerControl* waterLevel_ = nullptr;
};

// Attached to every texmap and enable parameter of the material's block.
class MapsPBAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

MapsPBAccessor& mapsPBAccessor();

// The material editor's rollouts of the material, each of the first three with its own
// MtlMainDlgProc.
ParamDlg* createMtlParamDlg(Mtl& mtl, ParamBlockDesc2& pbd, HWND hwMtlEdit, IMtlParams* imp);

} // namespace Nuvela
