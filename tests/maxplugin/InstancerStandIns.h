/*
 * Gives tests scripted instancers that can be put under scene nodes and translated like real ones.
 * A test fills the public element lists, and the translating code gets a nested Fp adapter from
 * GetInterface, which reads those lists through a reference to its owner. The pointers handed out
 * lead straight into the vectors, so a list must not grow or shrink while a caller still uses
 * them. The node and mesh instancers and the static interface write to a log that belongs to the
 * test and has to outlive them; the array instancer keeps no log.
 */
#pragma once
// Stand-ins of other makers' instancing objects: each answers its interface with the elements a
// test gives it and records every call, in order.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "InstancerInterfaces.h"
#include "MaxHost.h"
#include "parsers/InstancerClasses.h"

namespace standin {

using CallLog = std::vector<std::string>;

// A class registered with the host while it lives.
class RegisteredClass {
public:
    // The descriptor is borrowed, so it has to be declared before this guard and outlive it.
    explicit RegisteredClass(ClassDesc* cd) : cd_(cd) { host::classDirectory().add(cd); }
    ~RegisteredClass() { host::classDirectory().remove(cd_); }
    // A copy would remove the same descriptor a second time.
    RegisteredClass(const RegisteredClass&) = delete;
    RegisteredClass& operator=(const RegisteredClass&) = delete;

private:
    ClassDesc* cd_;
};

// A descriptor that makes a class known to the host by its ID and name. Its Create returns null,
// so a test that needs real objects overrides it. The name pointer is kept as given and has to
// stay valid, as a string literal does.
class GeomDesc : public ClassDesc2 {
public:
    GeomDesc(Class_ID id, const wchar_t* name) : id_(id), name_(name) {}
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return L"Test"; }

private:
    Class_ID id_;
    const wchar_t* name_;
};

// The static interface of a class: its one function records "static".
class StaticInterface : public FPStaticInterface {
public:
    // Function 3 is published without parameters or result. The descriptor is passed to the base,
    // which ties the interface to that class.
    StaticInterface(Interface_ID id, ClassDesc* cd, CallLog& log)
        : FPStaticInterface(id, L"instancerStandInStatic", 0, cd, 0), log_(log) {
        AppendFunction(3, L"prepare", 0, TYPE_VOID);
    }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams*) override {
        // Other function IDs are refused without a log entry, so "static" in the log proves a call
        // of function 3.
        if (fid != 3) return FPS_NO_SUCH_FUNCTION;
        log_.push_back("static");
        return FPS_OK;
    }

private:
    CallLog& log_;
};

// Scale comes first, then the turn about Z in radians, then the move, so the position is neither
// scaled nor turned. With scale 2 and position (3, 0, 0) the point (1, 0, 0) lands at (5, 0, 0). A
// scale of 0 gives a matrix without an inverse.
inline Matrix3 placement(const Point3& position, float rotationZ = 0.f, float scale = 1.f) {
    Matrix3 m;
    m.Scale(Point3(scale, scale, scale));
    m.RotateZ(rotationZ);
    m.Translate(position);
    return m;
}

// A null source is allowed and stands for an element without a node. A null material means no
// override, and the default colour is black, not the source's wire colour.
inline NodeInstancerElement nodeElement(INode* source, const Matrix3& tm, const Point3& color = Point3(0.f, 0.f, 0.f),
                                        Mtl* material = nullptr) {
    NodeInstancerElement e {};
    e.tm = tm;
    e.source = source;
    e.material = material;
    e.color[0] = color.x;
    e.color[1] = color.y;
    e.color[2] = color.z;
    return e;
}

// An object whose instances are nodes; its render mesh is made fresh for each call.
class NodeInstancer : public GeomObject {
public:
    // fp_ stores the reference to this object and does not use it during construction. The log may
    // be null, in which case nothing is recorded.
    explicit NodeInstancer(CallLog* log = nullptr) : log_(log), fp_(*this) {}
    Class_ID ClassID() override { return Nuvela::NODE_INSTANCER_CLASS; }
    void GetClassName(MSTR& s) override { s = L"NodeInstancerStandIn"; }
    BaseInterface* GetInterface(Interface_ID id) override {
        // With answers set to false the query goes on to the base class, as for an object that
        // does not know the interface.
        return id == NODE_INSTANCER_INTERFACE && answers ? &fp_ : GeomObject::GetInterface(id);
    }
    Mesh* GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) override {
        // The call is recorded before the throw, so the log shows "mesh" even when no mesh is
        // returned.
        record("mesh");
        if (throws) throw std::runtime_error("render mesh");
        // The new mesh passes to the caller, who has to delete it.
        needDelete = TRUE;
        return new Mesh();
    }
    void record(const char* call) {
        if (log_) log_->push_back(call);
    }

    std::vector<NodeInstancerElement> elements;
    bool answers = true;
    bool throws = false;

private:
    struct Fp : INodeInstancer {
        explicit Fp(NodeInstancer& o) : owner(o) {}
        NodeInstancerElement* list(int& count) override {
            owner.record("list");
            // The count is what tells an empty list, since data() of an empty vector may or may
            // not be null.
            count = static_cast<int>(owner.elements.size());
            return owner.elements.data();
        }
        void release() override { owner.record("release"); }
        void renderBegin(TimeValue) override { owner.record("begin"); }
        void renderEnd(TimeValue) override { owner.record("end"); }
        NodeInstancer& owner;
    };
    CallLog* log_;
    Fp fp_;
};

// An object of one source node repeated: parameter 0 of its block is the reference node,
// parameter 1 the source node.
class ArrayInstancer : public GeomObject {
public:
    static ClassDesc2& desc() {
        static GeomDesc d(Nuvela::ARRAY_INSTANCER_CLASS, L"ArrayInstancerStandIn");
        // The block description needs the address of d and is therefore built after it. Both are
        // static, so they are made once, at the first call, and shared by every instance.
        static ParamBlockDesc2* block = [] {
            auto* b = new ParamBlockDesc2(0, L"arrayStandIn", 0, &d, P_AUTO_CONSTRUCT, 0, 0);
            b->AddParam(0, L"reference", TYPE_INODE, 0, 0);
            b->AddParam(1, L"source", TYPE_INODE, 0, 0);
            return b;
        }();
        (void)block;
        return d;
    }
    // This creates the block and hands it over through SetReference, which fills pblock. The null
    // initialiser of pblock runs before the constructor's body and so cannot wipe it out.
    ArrayInstancer() : fp_(*this) { desc().MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return Nuvela::ARRAY_INSTANCER_CLASS; }
    void GetClassName(MSTR& s) override { s = L"ArrayInstancerStandIn"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(r);
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
    BaseInterface* GetInterface(Interface_ID id) override { return id == ARRAY_INSTANCER_INTERFACE ? &fp_ : GeomObject::GetInterface(id); }

    // Per instance: the outer and the inner matrix.
    std::vector<Matrix3> outer, inner;
    IParamBlock2* pblock = nullptr;

private:
    struct Fp : IArrayInstancer {
        explicit Fp(ArrayInstancer& o) : owner(o) {}
        // The outer list alone sets the count. inner needs at least as many entries, or at()
        // throws for the missing index.
        int count() override { return static_cast<int>(owner.outer.size()); }
        void reserved() override {}
        Matrix3* innerMatrix(int i) override { return &owner.inner.at(static_cast<size_t>(i)); }
        Matrix3* outerMatrix(int i) override { return &owner.outer.at(static_cast<size_t>(i)); }
        ArrayInstancer& owner;
    };
    Fp fp_;
};

// An object that hands out meshes of its own.
class MeshInstancer : public GeomObject {
public:
    explicit MeshInstancer(CallLog* log = nullptr) : log_(log), fp_(*this) {}
    Class_ID ClassID() override { return Nuvela::MESH_INSTANCER_CLASS; }
    void GetClassName(MSTR& s) override { s = L"MeshInstancerStandIn"; }
    BaseInterface* GetInterface(Interface_ID id) override {
        return id == MESH_INSTANCER_INTERFACE && answers ? &fp_ : GeomObject::GetInterface(id);
    }
    void record(const char* call) {
        if (log_) log_->push_back(call);
    }
    // A mesh that the object owns.
    Mesh* addMesh(const Mesh& mesh) {
        // The mesh is copied, so the caller may delete its own. Each copy has its own allocation,
        // which keeps the returned pointer valid when the vector grows.
        meshes.push_back(std::make_unique<Mesh>(mesh));
        return meshes.back().get();
    }
    // The element borrows the mesh. Null is accepted, to make an element that has nothing to
    // render.
    void add(Mesh* mesh, const Matrix3& tm) {
        MeshInstancerElement e {};
        e.tm = tm;
        e.mesh = mesh;
        elements.push_back(e);
    }

    std::vector<MeshInstancerElement> elements;
    std::vector<std::unique_ptr<Mesh>> meshes;
    bool answers = true;

private:
    struct Fp : IMeshInstancer {
        explicit Fp(MeshInstancer& o) : owner(o) {}
        void prepare(void** scratch) override {
            // The scratch pointer is set to a non-null value, the owner's address, as a module
            // with working data of its own would do.
            owner.record("prepare");
            *scratch = &owner;
        }
        void close() override { owner.record("close"); }
        MeshInstancerElement* list(int& count) override {
            owner.record("list");
            count = static_cast<int>(owner.elements.size());
            return owner.elements.data();
        }
        void release() override { owner.record("release"); }
        void renderBegin(TimeValue) override { owner.record("begin"); }
        void renderEnd(TimeValue) override { owner.record("end"); }
        MeshInstancer& owner;
    };
    CallLog* log_;
    Fp fp_;
};

} // namespace standin
