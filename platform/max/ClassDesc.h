#pragma once
// Class descriptors and the host's class directory.
#include <string>
#include <vector>

#include "FunctionPublishing.h"
#include "ParamType.h"
#include "Ref.h"

class ParamBlockDesc2;
class IParamMap2;
class IAutoMParamDlg;
class IMtlParams;
class IObjParam;
class Interface;
class ParamMap2UserDlgProc;
namespace host {
class Window;
}
typedef host::Window* HWND;

class ClassDesc {
public:
    virtual ~ClassDesc();
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    virtual int InitialRollupPageState() { return 0x7FFFFFFF; }
    virtual BOOL OkToCreate(Interface*) { return TRUE; }

    // Published interfaces of the class.
    virtual int NumInterfaces() { return static_cast<int>(interfaces_.size()); }
    virtual FPInterface* GetInterfaceAt(int i) { return i >= 0 && i < NumInterfaces() ? interfaces_[i] : nullptr; }
    virtual FPInterface* GetInterface(Interface_ID id);
    virtual FPInterface* GetInterface(const MCHAR* name);
    void AddInterface(FPInterface* fpi);
    void RemoveInterface(FPInterface* fpi);

    // Parameter block descriptors (ClassDesc2 keeps them).
    virtual int NumParamBlockDescs() { return 0; }
    virtual ParamBlockDesc2* GetParamBlockDesc(int) { return nullptr; }
    virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID) { return nullptr; }
    virtual void AddParamBlockDesc(ParamBlockDesc2*) {}
    virtual void MakeAutoParamBlocks(ReferenceMaker*) {}

private:
    std::vector<FPInterface*> interfaces_;
};

class ClassDesc2 : public ClassDesc {
public:
    ~ClassDesc2() override;

    int NumParamBlockDescs() override { return static_cast<int>(pbDescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) override;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) override;
    void AddParamBlockDesc(ParamBlockDesc2* pbd) override;
    void ClearParamBlockDescs() { pbDescs_.clear(); }
    // Builds every auto-constructed block of the owner with its defaults and makes it the
    // owner's reference of the descriptor's ref_no.
    void MakeAutoParamBlocks(ReferenceMaker* owner) override;
    // Every auto-constructed block of the owner back to its defaults.
    virtual void Reset(ReferenceTarget* owner, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);

    // Automatic rollouts of the command panel for the owner's blocks (P_AUTO_UI).
    virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
    virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
    // Automatic rollouts of the material editor.
    virtual IAutoMParamDlg* CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* obj);
    virtual void RestoreRolloutState() { ++restoreRolloutStateCalls; }
    virtual void InvalidateUI();
    virtual void InvalidateUI(ParamBlockDesc2* pbd);
    virtual IParamMap2* GetParamMap(ParamBlockDesc2* pbd, MapID map_id = 0);
    virtual void SetUserDlgProc(ParamBlockDesc2* pbd, MapID map_id, ParamMap2UserDlgProc* proc);
    void SetUserDlgProc(ParamBlockDesc2* pbd, ParamMap2UserDlgProc* proc) { SetUserDlgProc(pbd, 0, proc); }

    int restoreRolloutStateCalls = 0;

private:
    std::vector<ParamBlockDesc2*> pbDescs_;
    // Maps open in the command panel (BeginEditParams .. EndEditParams).
    std::vector<IParamMap2*> panelMaps_;
};

// Creates an object of a registered class, null when the class is unknown.
void* CreateInstance(SClass_ID superID, Class_ID classID);
// A published interface of a registered class, null when either is unknown.
FPInterface* GetInterface(SClass_ID super, Class_ID cls, Interface_ID id);

namespace host {

// Every class the host knows: host-native classes and those of loaded plug-ins.
class ClassDirectory {
public:
    struct Entry {
        ClassDesc* cd;
        int module; // index in the plug-in directory, -1 for host-native classes
    };
    // Answers false (and adds nothing) when a class with the same ids is registered already.
    bool add(ClassDesc* cd, int module = -1);
    void remove(ClassDesc* cd);
    void removeModule(int module);
    ClassDesc* find(SClass_ID sclass, Class_ID cid) const;
    // By internal name, else class name (case-insensitive); with sclass 0 any super class.
    ClassDesc* findByName(const std::wstring& name, SClass_ID sclass = 0) const;
    int count() const { return static_cast<int>(entries_.size()); }
    const Entry& at(int i) const { return entries_.at(static_cast<size_t>(i)); }

private:
    std::vector<Entry> entries_;
};

ClassDirectory& classDirectory();

// Creates an instance and answers it as T, null when unknown or of another type.
template <class T>
T* create(SClass_ID sclass, Class_ID cid) {
    auto* a = static_cast<Animatable*>(CreateInstance(sclass, cid));
    T* t = dynamic_cast<T*>(a);
    if (a && !t) {
        a->DeleteThis();
    }
    return t;
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b);

} // namespace host
