/*
 * Keeps the list of published interface descriptors and calls their functions by id or by name. A
 * descriptor enters the list in its constructor and leaves it in its destructor, with fpMutex
 * guarding each access. A scripted call runs from findInterface through FindFn to Invoke, which
 * hands over to the descriptor's _dispatch_fn. The lookups return plain pointers after releasing
 * the lock, so a result is good only while its descriptor exists.
 */
#include "FunctionPublishing.h"

#include <mutex>

#include "Bitmap.h"
#include "ClassDesc.h"

namespace {
// Never destroyed: interface descriptors of the program leave them during static destruction.
std::mutex& fpMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::vector<FPInterfaceDesc*>& interfaces() {
    static auto* v = new std::vector<FPInterfaceDesc*>();
    return *v;
}
} // namespace

MAXBitMap::~MAXBitMap() {
    if (bm) {
        bm->DeleteThis();
    }
}

FPValue& FPValue::operator=(const FPValue& o) {
    if (this == &o) {
        return *this;
    }
    type = o.type;
    ptr = o.ptr;
    str_ = o.str_;
    pt_ = o.pt_;
    pt4_ = o.pt4_;
    value_ = o.value_;
    // Text and points live inside the FPValue, so the copied pointer would still aim into o and
    // dangle once o is gone. These branches aim it at this object's own copy. Nodes, objects and
    // references stay shared pointers to the same target, and a script value is shared through
    // value_.
    if (o.ptr == o.str_.c_str()) {
        s = str_.c_str();
    } else if (o.ptr == &o.pt_) {
        p = &pt_;
    } else if (o.ptr == &o.pt4_) {
        p4 = &pt4_;
    }
    if (type == TYPE_INT || type == TYPE_BOOL) {
        i = o.i;
    } else if (type == TYPE_FLOAT) {
        f = o.f;
    }
    return *this;
}

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) {
    // Stands in for null params, so the dispatcher gets an argument list with no entries instead
    // of a null pointer.
    FPParams empty;
    return _dispatch_fn(fid, t, result, params ? params : &empty);
}

FPStatus FPInterface::Invoke(FunctionID fid, FPValue& result, FPParams* params) { return Invoke(fid, 0, result, params); }

FunctionID FPInterface::FindFn(const MCHAR* name) {
    FPInterfaceDesc* d = GetDesc();
    if (!d || !name) {
        return -1;
    }
    for (const FPFunctionDef& f : d->functions) {
        if (host::equalsNoCase(f.internal_name, name)) {
            return f.ID;
        }
    }
    return -1;
}

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* name, StringResID descr, ClassDesc* c, USHORT f)
    : ID(id), internal_name(name), description(descr), cd(c), flags(f) {
    // The class sees the descriptor while its function list is still empty; functions arrive later
    // through AppendFunction.
    if (cd) {
        cd->AddInterface(this);
    }
    std::lock_guard<std::mutex> lock(fpMutex());
    interfaces().push_back(this);
}

FPInterfaceDesc::~FPInterfaceDesc() {
    // The class descriptor is called here, so it must still exist when its interfaces are
    // destroyed.
    if (cd) {
        cd->RemoveInterface(this);
    }
    std::lock_guard<std::mutex> lock(fpMutex());
    std::erase(interfaces(), this);
}

FPFunctionDef& FPInterfaceDesc::AppendFunction(FunctionID id, const MCHAR* name, StringResID descr, ParamType2 result,
                                               std::initializer_list<FPParamDef> params, int f) {
    FPFunctionDef def;
    def.ID = id;
    def.internal_name = name;
    def.description = descr;
    def.result_type = result;
    def.flags = f;
    def.params.assign(params.begin(), params.end());
    functions.push_back(std::move(def));
    // The reference points into the functions vector, and a later AppendFunction may reallocate
    // it, so finish using it before adding another function.
    return functions.back();
}

FPFunctionDef* FPInterfaceDesc::GetFnDef(FunctionID fid) {
    for (FPFunctionDef& f : functions) {
        if (f.ID == fid) {
            return &f;
        }
    }
    return nullptr;
}

FPInterface* GetCOREInterface(Interface_ID id) {
    std::lock_guard<std::mutex> lock(fpMutex());
    for (FPInterfaceDesc* d : interfaces()) {
        // Descriptors that belong to a class are passed over even when the id matches. Among
        // several core interfaces with one id, the earliest registered is returned.
        if (!d->cd && d->ID == id) {
            return d;
        }
    }
    return nullptr;
}

namespace host {

FPInterfaceDesc* findInterface(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(fpMutex());
    for (FPInterfaceDesc* d : interfaces()) {
        if (equalsNoCase(d->internal_name, name)) {
            return d;
        }
    }
    return nullptr;
}

FPStatus callFunction(const std::wstring& interfaceName, const std::wstring& functionName, FPParams& params, FPValue& result,
                      std::wstring* error, TimeValue t) {
    FPInterfaceDesc* d = findInterface(interfaceName);
    if (!d) {
        if (error) {
            *error = L"no interface named \"" + interfaceName + L"\"";
        }
        return FPS_FAIL;
    }
    const FunctionID fid = d->FindFn(functionName.c_str());
    // FindFn answers -1 for no match, so a function published with a negative id cannot be called
    // by name.
    if (fid < 0) {
        if (error) {
            *error = L"no function \"" + functionName + L"\" in \"" + interfaceName + L"\"";
        }
        return FPS_NO_SUCH_FUNCTION;
    }
    // Only std::out_of_range becomes an error text with FPS_FAIL; other exceptions pass through to
    // the caller.
    try {
        const FPStatus s = d->Invoke(fid, t, result, &params);
        if (s == FPS_NO_SUCH_FUNCTION && error) {
            *error = L"\"" + interfaceName + L"." + functionName + L"\" cannot be called from scripts";
        }
        return s;
    } catch (const std::out_of_range& e) {
        // The caller names the call; the error is what went wrong.
        if (error) {
            const std::string what = e.what();
            *error = std::wstring(what.begin(), what.end());
        }
        return FPS_FAIL;
    }
}

} // namespace host
