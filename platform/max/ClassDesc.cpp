/*
 * Keeps the directory of class descriptors, found by their pair of ids or by name, and lets a
 * descriptor build the parameter blocks and panels of its objects. CreateInstance and GetInterface
 * start from ids, look up the descriptor and pass the request on. The directory, the descriptors,
 * their interfaces and their block descriptions refer to each other by plain pointer without
 * owning one another, so the destructors here undo those links. Panels are different: a descriptor
 * owns the maps made by BeginEditParams until EndEditParams.
 */
#include "ClassDesc.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

#include "ParamBlock2.h"
#include "ParamMap2.h"

namespace host {

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
    // Comparing sizes first keeps std::equal from running past the end of b. Letters are folded
    // one at a time by towlower, so the result follows the C locale.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// A pair of superclass and class id can be present once; the first descriptor stays and a later
// one is refused with false. The module number is stored for removeModule.
bool ClassDirectory::add(ClassDesc* cd, int module) {
    if (!cd || find(cd->SuperClassID(), cd->ClassID())) {
        return false;
    }
    entries_.push_back({cd, module});
    return true;
}

void ClassDirectory::remove(ClassDesc* cd) {
    std::erase_if(entries_, [cd](const Entry& e) { return e.cd == cd; });
}

void ClassDirectory::removeModule(int module) {
    std::erase_if(entries_, [module](const Entry& e) { return e.module == module; });
}

ClassDesc* ClassDirectory::find(SClass_ID sclass, Class_ID cid) const {
    // Calls virtual methods on each entry, so a descriptor has to leave the directory before it is
    // destroyed.
    for (const Entry& e : entries_) {
        if (e.cd->ClassID() == cid && e.cd->SuperClassID() == sclass) {
            return e.cd;
        }
    }
    return nullptr;
}

ClassDesc* ClassDirectory::findByName(const std::wstring& name, SClass_ID sclass) const {
    for (const Entry& e : entries_) {
        // A superclass of 0 searches all of them. If several classes share a name, the one
        // registered first is returned.
        if (sclass && e.cd->SuperClassID() != sclass) {
            continue;
        }
        const MCHAR* internal = e.cd->InternalName();
        if ((internal && equalsNoCase(internal, name)) || (e.cd->ClassName() && equalsNoCase(e.cd->ClassName(), name))) {
            return e.cd;
        }
    }
    return nullptr;
}

ClassDirectory& classDirectory() {
    // Never destroyed: class descriptors of the program leave it during static destruction.
    static ClassDirectory* directory = new ClassDirectory();
    return *directory;
}

} // namespace host

ClassDesc::~ClassDesc() {
    // The derived part of the object is already gone here. That works because remove compares
    // pointers and does not ask the descriptor for its ids.
    host::classDirectory().remove(this);
    for (FPInterface* fpi : interfaces_) {
        // The interface is not deleted, but its way back to this class is cut, provided it still
        // points here.
        if (auto* d = dynamic_cast<FPInterfaceDesc*>(fpi); d && d->cd == this) {
            d->cd = nullptr;
        }
    }
}

FPInterface* ClassDesc::GetInterface(Interface_ID id) {
    for (FPInterface* fpi : interfaces_) {
        if (fpi->GetID() == id) {
            return fpi;
        }
    }
    return nullptr;
}

FPInterface* ClassDesc::GetInterface(const MCHAR* name) {
    for (FPInterface* fpi : interfaces_) {
        // Interfaces without a description cannot match by name, and a null name finds nothing.
        if (FPInterfaceDesc* d = fpi->GetDesc(); d && name && host::equalsNoCase(d->internal_name, name)) {
            return fpi;
        }
    }
    return nullptr;
}

void ClassDesc::AddInterface(FPInterface* fpi) {
    // Adding the same interface twice has no effect, so one entry is all that exists.
    if (fpi && std::find(interfaces_.begin(), interfaces_.end(), fpi) == interfaces_.end()) {
        interfaces_.push_back(fpi);
    }
}

void ClassDesc::RemoveInterface(FPInterface* fpi) { std::erase(interfaces_, fpi); }

// Deletes maps still open because EndEditParams was not called. The block descriptions are only
// detached; ~ClassDesc then removes the class from the directory.
ClassDesc2::~ClassDesc2() {
    for (IParamMap2* m : panelMaps_) {
        delete m;
    }
    for (ParamBlockDesc2* pbd : pbDescs_) {
        // AddParamBlockDesc on another class may have redirected the description, and that newer
        // link must stay.
        if (pbd->cd == this) {
            pbd->cd = nullptr;
        }
    }
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) { return i >= 0 && i < NumParamBlockDescs() ? pbDescs_[static_cast<size_t>(i)] : nullptr; }

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
    for (ParamBlockDesc2* pbd : pbDescs_) {
        if (pbd->ID == id) {
            return pbd;
        }
    }
    return nullptr;
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    if (pbd && std::find(pbDescs_.begin(), pbDescs_.end(), pbd) == pbDescs_.end()) {
        pbDescs_.push_back(pbd);
        // A description follows the class that listed it last. One that is already in this list is
        // left as it is, cd included.
        pbd->cd = this;
    }
}

// Builds a block for each description marked P_AUTO_CONSTRUCT and gives it to the owner as
// reference ref_no. The owner must therefore accept references by the time this runs, even when
// called from its constructor.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    for (ParamBlockDesc2* pbd : pbDescs_) {
        if (!(pbd->flags & P_AUTO_CONSTRUCT)) {
            continue;
        }
        IParamBlock2* pb = CreateParameterBlock2(pbd, owner);
        if (owner->ReplaceReference(pbd->ref_no, pb) != REF_SUCCEED) {
            // The owner has no such reference: nothing keeps the block.
            pb->DeleteThis();
        }
    }
}

void ClassDesc2::Reset(ReferenceTarget* owner, BOOL updateUI, BOOL callSetHandlers) {
    for (ParamBlockDesc2* pbd : pbDescs_) {
        // An owner may lack a block for some description; that one is skipped.
        if (IParamBlock2* pb = owner->GetParamBlockByID(pbd->ID)) {
            pb->ResetAll(updateUI, callSetHandlers);
        }
    }
}

namespace {
// Text given directly wins over a resource id. An id of 0 or a missing resource gives an empty
// title.
MSTR rolloutTitle(ClassDesc2* cd, const ParamBlockDesc2::Rollout& r) {
    if (!r.title_text.empty()) {
        return r.title_text;
    }
    const MCHAR* s = r.title ? host::stringResource(cd->HInstance(), r.title) : nullptr;
    return s ? MSTR(s) : MSTR();
}
} // namespace

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG, Animatable*) {
    for (ParamBlockDesc2* pbd : pbDescs_) {
        if (!(pbd->flags & P_AUTO_UI)) {
            continue;
        }
        IParamBlock2* pb = obj->GetParamBlockByID(pbd->ID);
        for (const auto& r : pbd->rollouts) {
            // Maps are appended, so a second BeginEditParams without EndEditParams between them
            // would keep both sets open. The title is a temporary that lasts only until this
            // statement ends.
            panelMaps_.push_back(CreateCPParamMap2(r.map_id, pb, nullptr, HInstance(), r.dlg_template, rolloutTitle(this, r).c_str(),
                                                   static_cast<DWORD>(r.rollup_flags), r.dlgProc, nullptr,
                                                   r.category ? r.category : ROLLUP_CAT_STANDARD));
        }
    }
}

void ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*) {
    for (IParamMap2* m : panelMaps_) {
        delete m;
    }
    // Without this the destructor, or the next EndEditParams, would delete the same maps again.
    panelMaps_.clear();
}

// These maps go to the returned dialog and not into panelMaps_, so EndEditParams does not close
// them and GetParamMap does not find them.
IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* obj) {
    auto* dlg = new IAutoMParamDlg(obj, this);
    for (ParamBlockDesc2* pbd : pbDescs_) {
        if (!(pbd->flags & P_AUTO_UI)) {
            continue;
        }
        IParamBlock2* pb = obj->GetParamBlockByID(pbd->ID);
        for (const auto& r : pbd->rollouts) {
            dlg->AddMap(CreateMParamMap2(r.map_id, pb, imp, HInstance(), hwMtlEdit, r.dlg_template, rolloutTitle(this, r).c_str(),
                                         static_cast<DWORD>(r.rollup_flags), r.dlgProc));
        }
    }
    return dlg;
}

void ClassDesc2::InvalidateUI() {
    for (ParamBlockDesc2* pbd : pbDescs_) {
        pbd->InvalidateUI();
    }
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd) {
    if (pbd) {
        pbd->InvalidateUI();
    }
}

// Searches the maps opened by BeginEditParams; the answer is null while no panel is open.
IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2* pbd, MapID map_id) {
    for (IParamMap2* m : panelMaps_) {
        if (m->GetDesc() == pbd && m->GetMapID() == map_id) {
            return m;
        }
    }
    return nullptr;
}

// Sets the handler in the description and also in the map that is open now, if there is one, so a
// visible panel need not be reopened.
void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, MapID map_id, ParamMap2UserDlgProc* proc) {
    if (pbd) {
        pbd->SetUserDlgProc(map_id, proc);
    }
    if (IParamMap2* m = GetParamMap(pbd, map_id)) {
        m->SetUserDlgProc(proc);
    }
}

// Gives null for ids that are not registered, so registerNativeClasses has to run before the
// built-in classes can be created this way.
void* CreateInstance(SClass_ID superID, Class_ID classID) {
    ClassDesc* cd = host::classDirectory().find(superID, classID);
    return cd ? cd->Create(FALSE) : nullptr;
}

// Null means either that the class is unknown or that it has no interface with this id.
FPInterface* GetInterface(SClass_ID super, Class_ID cls, Interface_ID id) {
    ClassDesc* cd = host::classDirectory().find(super, cls);
    return cd ? cd->GetInterface(id) : nullptr;
}
