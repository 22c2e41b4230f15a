#pragma once
// Scene nodes.
#include "Ref.h"

class INode : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    // Nodes belong to their scene and are deleted explicitly, never when unreferenced.
    BOOL AutoDelete() override { return FALSE; }
    virtual const MCHAR* GetName() { return name_.c_str(); }
    virtual void SetName(const MCHAR* s) { name_ = s ? s : L""; }

protected:
    MSTR name_;
};
