#pragma once
// Function publishing: interfaces whose functions scripts call by name.
#include <initializer_list>
#include <memory>
#include <string>

#include "ParamType.h"
#include "Ref.h"

class ClassDesc;
class INode;
class Object;

typedef int FPStatus;
constexpr FPStatus FPS_FAIL = 0;
constexpr FPStatus FPS_OK = 1;
constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;
constexpr FPStatus FPS_ACTION_DISABLED = 2;

// A script value (what scripts hold: bitmaps and the like).
class Value {
public:
    virtual ~Value() = default;
    virtual MSTR ClassName() const { return L"Value"; }
};

class Bitmap;

// A script bitmap value: owns its bitmap.
class MAXBitMap : public Value {
public:
    explicit MAXBitMap(Bitmap* bitmap) : bm(bitmap) {}
    ~MAXBitMap() override;
    MAXBitMap(const MAXBitMap&) = delete;
    MAXBitMap& operator=(const MAXBitMap&) = delete;
    MSTR ClassName() const override { return L"BitMap"; }
    Bitmap* bm;
};

// A typed value passed to and from published functions. Text, points and script values are
// owned by the FPValue.
class FPValue {
public:
    FPValue() = default;
    FPValue(int v) { LoadInt(v); }
    FPValue(float v) { LoadFloat(v); }
    FPValue(const wchar_t* s) { LoadString(s); }
    FPValue(const FPValue& o) { *this = o; }
    FPValue& operator=(const FPValue& o);

    void LoadInt(int v) { Reset(TYPE_INT); i = v; }
    void LoadBool(bool v) { Reset(TYPE_BOOL); i = v ? 1 : 0; }
    void LoadFloat(float v) { Reset(TYPE_FLOAT); f = v; }
    void LoadString(const wchar_t* s, ParamType2 t = TYPE_STRING) {
        Reset(t);
        str_ = s ? s : L"";
        this->s = str_.c_str();
    }
    void LoadPoint3(const Point3& v, ParamType2 t = TYPE_POINT3) {
        Reset(t);
        pt_ = v;
        p = &pt_;
    }
    void LoadPoint4(const Point4& v, ParamType2 t = TYPE_POINT4) {
        Reset(t);
        pt4_ = v;
        p4 = &pt4_;
    }
    void LoadRef(ReferenceTarget* v, ParamType2 t = TYPE_REFTARG) {
        Reset(t);
        r = v;
    }
    void LoadNode(INode* v) {
        Reset(TYPE_INODE);
        n = v;
    }
    void LoadObject(Object* v) {
        Reset(TYPE_OBJECT);
        obj = v;
    }
    // Takes ownership of the script value.
    void LoadValue(Value* val) {
        Reset(TYPE_VALUE);
        value_.reset(val);
        v = val;
    }
    void Reset(ParamType2 t = TYPE_VOID) {
        type = t;
        ptr = nullptr;
        value_.reset();
    }

    ParamType2 type = TYPE_VOID;
    union {
        int i;
        float f;
        DWORD d;
        Point3* p;
        Point4* p4;
        const MCHAR* s;
        ReferenceTarget* r;
        INode* n;
        Object* obj;
        Value* v;
        void* ptr = nullptr;
    };

private:
    std::wstring str_;
    Point3 pt_;
    Point4 pt4_;
    std::shared_ptr<Value> value_;
};

// Positional arguments of a call.
class FPParams {
public:
    FPParams() = default;
    FPParams(std::initializer_list<FPValue> values) {
        for (const FPValue& v : values) {
            params.Append(1, &v);
        }
    }
    Tab<FPValue> params;
};

struct FPParamDef {
    MSTR internal_name;
    StringResID description = 0;
    ParamType2 type = TYPE_VOID;
    bool writes = false; // the text names a file the function writes
};

struct FPFunctionDef {
    FunctionID ID = 0;
    MSTR internal_name;
    StringResID description = 0;
    ParamType2 result_type = TYPE_VOID;
    int flags = 0;
    std::vector<FPParamDef> params;
};

class FPInterfaceDesc;

class FPInterface : public BaseInterface {
public:
    virtual FPInterfaceDesc* GetDesc() = 0;
    // Calls function fid; answers FPS_NO_SUCH_FUNCTION for an id the interface lacks.
    virtual FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params);
    FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* params = nullptr);
    // Id of the function with that internal name (case-insensitive), -1 when none.
    virtual FunctionID FindFn(const MCHAR* name);

protected:
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) { return FPS_NO_SUCH_FUNCTION; }
};

// An interface descriptor. Built with the typed AppendFunction in place of a variable
// argument list. A descriptor with a class descriptor is added to that class's interfaces;
// every descriptor is listed by the host under its internal name while it exists.
class FPInterfaceDesc : public FPInterface {
public:
    FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, StringResID descr, ClassDesc* cd, USHORT flags);
    ~FPInterfaceDesc() override;
    FPInterfaceDesc(const FPInterfaceDesc&) = delete;
    FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

    FPFunctionDef& AppendFunction(FunctionID id, const MCHAR* int_name, StringResID descr, ParamType2 result,
                                  std::initializer_list<FPParamDef> params = {}, int flags = 0);
    FPFunctionDef* GetFnDef(FunctionID fid);
    FPInterfaceDesc* GetDesc() override { return this; }
    Interface_ID GetID() override { return ID; }

    Interface_ID ID;
    MSTR internal_name;
    StringResID description;
    ClassDesc* cd;
    USHORT flags;
    std::vector<FPFunctionDef> functions;
};

class FPStaticInterface : public FPInterfaceDesc {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
};

// Core interface by id (an interface published without a class), null when none.
FPInterface* GetCOREInterface(Interface_ID id);

namespace host {

// Interface published under that internal name (case-insensitive), null when none.
FPInterfaceDesc* findInterface(const std::wstring& name);

// Calls interface.function by name, the way scripts do. Answers the dispatcher's status;
// FPS_NO_SUCH_FUNCTION for an unknown function name; FPS_FAIL with `error` set for an
// unknown interface or when the call raised an error (such as a missing argument).
FPStatus callFunction(const std::wstring& interfaceName, const std::wstring& functionName, FPParams& params,
                      FPValue& result, std::wstring* error = nullptr, TimeValue t = 0);

} // namespace host
