#pragma once
// Interfaces of other makers' instancing objects as renderers call them: the element records
// they hand back and the operations, in their declaration order. The makers' own operation
// names are not known here; the slots and arguments are.
#include <cstddef>

#include "MaxTypes.h"
#include "Ref.h"

class INode;
class Mtl;
class Mesh;

// Node instancer: its class publishes a static function interface whose first function
// prepares the class; each object answers the interface below.
constexpr Interface_ID NODE_INSTANCER_STATIC_INTERFACE(0x5C920A09, 0x6CE40001);
constexpr Interface_ID NODE_INSTANCER_INTERFACE(0x6AFE7C5E, 0x15813E00);
// Array instancer objects.
constexpr Interface_ID ARRAY_INSTANCER_INTERFACE(0x721E2B6B, 0x125523D8);
// Mesh instancer: the class's static function interface and each object's interface.
constexpr Interface_ID MESH_INSTANCER_STATIC_INTERFACE(0x2BD6594F, 0x5E6509D6);
constexpr Interface_ID MESH_INSTANCER_INTERFACE(0x54617E51, 0x67454C0C);

// One instance of a node instancer (96 bytes).
struct NodeInstancerElement {
    Matrix3 tm;                 // in the instancer node's space
    unsigned char reserved0[4];
    INode* source;              // null: no instance
    Mtl* material;              // null: the source node's own
    unsigned char reserved1[4];
    float color[3];
    unsigned char reserved2[8];
};
static_assert(offsetof(NodeInstancerElement, source) == 56 && offsetof(NodeInstancerElement, material) == 64 &&
              offsetof(NodeInstancerElement, color) == 76 && sizeof(NodeInstancerElement) == 96);

// One instance of a mesh instancer (64 bytes).
struct MeshInstancerElement {
    Matrix3 tm;                 // in the instancer node's space
    unsigned char reserved0[4];
    Mesh* mesh;                 // owned by the object; null: no instance
};
static_assert(offsetof(MeshInstancerElement, mesh) == 56 && sizeof(MeshInstancerElement) == 64);

class INodeInstancer : public BaseInterface {
public:
    Interface_ID GetID() override { return NODE_INSTANCER_INTERFACE; }
    // The instances of the frame begun last; valid until release.
    virtual NodeInstancerElement* list(int& count) = 0;
    virtual void release() = 0;
    virtual void renderBegin(TimeValue t) = 0;
    virtual void renderEnd(TimeValue t) = 0;
};

class IArrayInstancer : public BaseInterface {
public:
    Interface_ID GetID() override { return ARRAY_INSTANCER_INTERFACE; }
    virtual int count() = 0;
    // Not called by renderers.
    virtual void reserved() = 0;
    // Applied to the source object first.
    virtual Matrix3* innerMatrix(int index) = 0;
    // Applied after the inner matrix, before the reference node's transform.
    virtual Matrix3* outerMatrix(int index) = 0;
};

class IMeshInstancer : public BaseInterface {
public:
    Interface_ID GetID() override { return MESH_INSTANCER_INTERFACE; }
    // `scratch` is the caller's; the object may write to it.
    virtual void prepare(void** scratch) = 0;
    virtual void close() = 0;
    // The instances of the current frame; valid until release.
    virtual MeshInstancerElement* list(int& count) = 0;
    virtual void release() = 0;
    virtual void renderBegin(TimeValue t) = 0;
    virtual void renderEnd(TimeValue t) = 0;
};

// One instance of the scatter module that publishes plain functions (104 bytes).
struct MultiScatterInstance {
    Matrix3 tm;                 // world transform
    unsigned char reserved0[4];
    INode* source;              // the node copied; null: no instance
    unsigned char reserved1[8];
    int id;
    unsigned char reserved2[4];
    float color[3];
    unsigned char reserved3[12];
};
static_assert(offsetof(MultiScatterInstance, source) == 56 && offsetof(MultiScatterInstance, id) == 72 &&
              offsetof(MultiScatterInstance, color) == 80 && sizeof(MultiScatterInstance) == 104);

// Its module ("MultiScatter.dlo") and the functions renderers bind by name.
namespace multiscatter {

using CalculateFn = void (*)(TimeValue);
using CountFn = int (*)();
using RecordsFn = MultiScatterInstance* (*)();
using FreeFn = void (*)();

constexpr const char* CALCULATE = "calculateScatterProxy";
constexpr const char* FREE = "freeScatterProxy";
constexpr const char* COUNT = "getScatterProxyCount";
constexpr const char* RECORDS = "getScatterProxy";
constexpr const wchar_t* MODULE_FILE = L"MultiScatter.dlo";

} // namespace multiscatter
