// Other makers' instancing objects: each instance they hand back becomes a record of the walk,
// a copy of its source node's record (or, for mesh instancers, of the instancer node's own),
// so that instances of one object share a geometry group with the scene's other nodes of it.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ClassDesc.h"
#include "INode.h"
#include "InstancerInterfaces.h"
#include "ParamBlock2.h"
#include "maxApi/RenderParams.h"
#include "base/Debug.h"
#include "parsers/InstancerTranslation.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"

namespace Nuvela {

namespace {

// A null node or a null name gives an empty string, so reports can be put together without a
// check.
std::wstring nodeName(INode* node) {
    const MCHAR* name = node ? node->GetName() : nullptr;
    return name ? std::wstring(name) : std::wstring();
}

// The node's transform halfway through its keys (the constant one without keys).
AffineTm middleTransform(const AnimatedValue<AffineTm>& tm) {
    if (!tm.hasKeys()) return tm.value;
    const int k = tm.keys.size();
    // With 4 keys p is 1.5, so i is 1, f is 0.5 and the result lies halfway between keys 1 and 2.
    // With 3 keys p is 1, f is 0 and key 1 comes back unchanged.
    const float p = static_cast<float>(k - 1) * 0.5f;
    const int i = static_cast<int>(std::floor(p));
    const float f = p - static_cast<float>(i);
    const AffineTm& a = tm.keys[i];
    // The clamp serves a single key, where i + 1 would be past the end.
    const AffineTm& b = tm.keys[std::min(i + 1, k - 1)];
    AffineTm out;
    // Each matrix entry is blended on its own, so between keys that differ by a turn the result is
    // only close to a rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a.m[r][c] + f * (b.m[r][c] - a.m[r][c]);
    return out;
}

AffineTm transformOf(const Matrix3& tm) { return toAffineTm(tm); }

String pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return String(text);
}

// Prototype records of the source nodes of one call, made on first use.
class Prototypes {
public:
    Prototypes(SceneParser& parser, TimeValue t, INode* owner) : parser_(parser), t_(t), owner_(owner) {}
    // Null when the source has no evaluated object.
    const NodeRecord* get(INode* source) {
        // The entry is stored even when the source yields no object, so such a source is evaluated
        // once and later calls get null from the map.
        auto found = records_.find(source);
        if (found == records_.end()) {
            found = records_.emplace(source, NodeRecord()).first;
            parser_.makeNodeRecord(source, t_, found->second);
            found->second.ownerNode = owner_;
        }
        // A std::map does not move its elements, so the pointer stays good while further sources
        // are added, for as long as this Prototypes lives.
        return found->second.object ? &found->second : nullptr;
    }

private:
    SceneParser& parser_;
    TimeValue t_;
    INode* owner_;
    std::map<INode*, NodeRecord> records_;
};

// Instances whose transform cannot be rendered, reported once per instancer node.
struct Unusable {
    // check counts and the destructor reports, so the report also comes when the loop over the
    // instances is left early.
    INode* node;
    int count = 0;
    bool check(const AnimatedValue<AffineTm>& tm) {
        bool usable = true;
        // One bad key rejects the whole instance, not just its moment in time.
        if (tm.hasKeys())
            for (const AffineTm& key : tm.keys) usable = usable && transformUsable(key);
        else
            usable = transformUsable(tm.value);
        if (!usable) ++count;
        return usable;
    }
    ~Unusable() {
        if (count > 0)
            reportSkipped(L"Node", nodeName(node),
                          std::to_wstring(count) + L" instances with a transform that is not finite or scales to nothing are left out");
    }
};

} // namespace

void callFirstPublishedFunction(FPInterface* fp) {
    FPInterfaceDesc* desc = fp ? fp->GetDesc() : nullptr;
    if (!desc || desc->functions.empty()) return;
    FPValue ignored;
    fp->Invoke(desc->functions.front().ID, ignored);
}

// Opens the render calls of a mesh instancer and remembers it for endMeshInstancers, which closes
// them. The answer is false whether or not the node is one.
bool MeshInstancerTranslator::takeNode(INode* node) {
    ::Object* ref = node->GetObjectRef();
    auto* fp = ref ? static_cast<IMeshInstancer*>(ref->GetInterface(MESH_INSTANCER_INTERFACE)) : nullptr;
    if (!fp) return false; // the translation reports the node
    fp->renderBegin(parser_.params().time);
    DEBUG_PRINT(String("IRCRenderBegin: ") + pointerText(fp));
    // Remembered only once renderBegin has returned, so an instancer whose begin throws is not
    // ended later.
    renderEndList_.push_back(fp);
    return false;
}

void MeshInstancerTranslator::endMeshInstancers() {
    // Taken first: each is ended at most once, also when one of them throws.
    const std::vector<IMeshInstancer*> begun = std::move(renderEndList_);
    renderEndList_.clear();
    for (IMeshInstancer* fp : begun) {
        DEBUG_PRINT(String("IRCRenderEnd: ") + pointerText(fp));
        fp->renderEnd(parser_.params().time);
    }
}

// Turns the object's element list into records on out. The elements are read between renderBegin
// and the closing calls in End, and what a record needs of them is copied into it within that
// span.
void NodeInstancerTranslator::translateNodeInstancer(NodeRecord& instancer, Stack<NodeRecord>& out) {
    RenderParams& params = parser_.params();
    const TimeValue t = params.time;
    INode* node = instancer.node;
    ::Object* ref = node->GetObjectRef();
    auto* fp = ref ? static_cast<INodeInstancer*>(ref->GetInterface(NODE_INSTANCER_INTERFACE)) : nullptr;
    if (!fp) {
        reportSkipped(L"Node", nodeName(node), L"its node instancer answers no instance interface");
        return;
    }
    callFirstPublishedFunction(GetInterface(GEOMOBJECT_CLASS_ID, NODE_INSTANCER_CLASS, NODE_INSTANCER_STATIC_INTERFACE));
    fp->renderBegin(t);
    // The object's calls are ended on every way out.
    struct End {
        INodeInstancer* fp;
        TimeValue t;
        Mesh* mesh = nullptr;
        BOOL needDelete = FALSE;
        ~End() {
            // The mesh goes first, while the object is still in its render state, and only if
            // GetRenderMesh said that the caller must delete it.
            if (needDelete && mesh) mesh->DeleteThis();
            fp->release();
            fp->renderEnd(t);
        }
    } end {fp, t};
    // The mesh is not read here; it is held only so that End can delete it.
    if (auto* geom = dynamic_cast<GeomObject*>(ref)) end.mesh = geom->GetRenderMesh(t, node, params.view, end.needDelete);
    int count = 0;
    const NodeInstancerElement* elements = fp->list(count);
    if (!elements || count <= 0) return;
    // One constant frame serves all elements: a moving instancer is taken at the middle of its
    // keys, so these instances carry no motion keys.
    const AffineTm frame = middleTransform(instancer.transform);
    out.reserve(out.size() + count);
    // Declared after end, so the prototypes are gone and the left-out instances reported before
    // the object's closing calls run.
    Prototypes prototypes(parser_, t, node);
    Unusable unusable {node};
    for (int i = 0; i < count; ++i) {
        parser_.progressCheck();
        // Records already pushed stay in out when the render is stopped.
        if (parser_.finished()) return;
        const NodeInstancerElement& e = elements[i];
        const NodeRecord* prototype = e.source ? prototypes.get(e.source) : nullptr;
        // An element without a source or an evaluated object is passed over and does not enter the
        // count of unusable ones.
        if (!prototype) continue;
        NodeRecord record = *prototype;
        record.transform = AnimatedValue<AffineTm>(frame * transformOf(e.tm));
        record.color[0] = e.color[0];
        record.color[1] = e.color[1];
        record.color[2] = e.color[2];
        // The index is the place in the object's list, not in out: if element 1 of 3 is left out,
        // the records carry 0 and 2.
        record.instanceIndex = i;
        if (e.material) record.materialOverride = e.material;
        if (unusable.check(record.transform)) out.push(record);
    }
}

// Places copies of one source node. Parameter 1 of the object's block names that source, and
// parameter 0 the reference node whose frame the copies stand in; the instancer node's own
// transform is not used.
void ArrayInstancerTranslator::translateArrayInstancer(NodeRecord& instancer, Stack<NodeRecord>& out) {
    const TimeValue t = parser_.params().time;
    INode* node = instancer.node;
    ::Object* ref = node->GetObjectRef();
    auto* fp = ref ? static_cast<IArrayInstancer*>(ref->GetInterface(ARRAY_INSTANCER_INTERFACE)) : nullptr;
    IParamBlock2* block = ref ? ref->GetParamBlockByID(0) : nullptr;
    if (!fp || !block) {
        reportSkipped(L"Node", nodeName(node), L"its array instancer answers no instance interface or parameters");
        return;
    }
    const int count = fp->count();
    INode* source = block->GetINode(1, t);
    if (!source || count <= 0) return;
    INode* reference = block->GetINode(0, t);
    if (!reference) {
        reportSkipped(L"Node", nodeName(node), L"its array instancer has no reference node");
        return;
    }
    Prototypes prototypes(parser_, t, node);
    const NodeRecord* prototype = prototypes.get(source);
    if (!prototype) return;
    // Read at the frame time alone, so the copies get a constant transform even if the reference
    // node moves.
    const AffineTm frame = toAffineTm(reference->GetObjTMAfterWSM(t));
    out.reserve(out.size() + count);
    Unusable unusable {node};
    for (int i = 0; i < count; ++i) {
        parser_.progressCheck();
        if (parser_.finished()) return;
        const Matrix3* outer = fp->outerMatrix(i);
        const Matrix3* inner = fp->innerMatrix(i);
        // A missing matrix leaves out this copy only; the later ones keep their own index.
        if (!outer || !inner) continue;
        NodeRecord record = *prototype;
        record.transform = AnimatedValue<AffineTm>(frame * transformOf(*outer) * transformOf(*inner));
        record.instanceIndex = i;
        if (unusable.check(record.transform)) out.push(record);
    }
}

// Makes one record per element mesh, worn by the instancer node itself. Unlike the other two
// translations, it keeps the node's motion keys.
void MeshInstancerTranslator::translateMeshInstancer(NodeRecord& instancer, Stack<NodeRecord>& out) {
    INode* node = instancer.node;
    ::Object* ref = node->GetObjectRef();
    auto* fp = ref ? static_cast<IMeshInstancer*>(ref->GetInterface(MESH_INSTANCER_INTERFACE)) : nullptr;
    if (!fp) {
        reportSkipped(L"Node", nodeName(node), L"its mesh instancer answers no instance interface");
        return;
    }
    void* scratch = nullptr;
    fp->prepare(&scratch);
    struct End {
        IMeshInstancer* fp;
        // Runs on each way out after prepare, also for an empty list or a stopped render; release
        // comes before close.
        ~End() {
            fp->release();
            fp->close();
        }
    } end {fp};
    int count = 0;
    const MeshInstancerElement* elements = fp->list(count);
    if (!elements || count <= 0) return;
    // A lone key counts as no motion, and the constant transform is used then.
    const bool moving = instancer.transform.hasKeys() && instancer.transform.keys.size() >= 2;
    const int keys = moving ? instancer.transform.keys.size() : 0;
    // The records' object pointer is really a mesh and cannot be asked for these flags, so they
    // are set by hand, with renderable taken from the instancer's object.
    ObjectFlags flags;
    flags.renderable = ref->IsRenderable() != 0;
    flags.convertible = true;
    flags.validity = FOREVER;
    out.reserve(out.size() + count);
    // Every element's record is one of the node itself: made once, copied per element.
    NodeRecord own;
    parser_.makeNodeRecord(node, parser_.params().time, own);
    Unusable unusable {node};
    for (int i = 0; i < count; ++i) {
        parser_.progressCheck();
        if (parser_.finished()) return;
        const MeshInstancerElement& e = elements[i];
        if (!e.mesh) continue;
        NodeRecord record = own;
        // The record's object is the element's mesh, which the mesh translation reads as such.
        record.object = reinterpret_cast<::Object*>(e.mesh);
        record.instanceIndex = i;
        const AffineTm local = transformOf(e.tm);
        if (moving) {
            // The constant value comes from the first key, then each key of the node is combined
            // with the element's own transform: 3 node keys give the instance 3 keys.
            record.transform = AnimatedValue<AffineTm>(instancer.transform.keys[0] * local);
            record.transform.keys.resize(keys);
            for (int k = 0; k < keys; ++k) record.transform.keys[k] = instancer.transform.keys[k] * local;
        } else {
            record.transform = AnimatedValue<AffineTm>(instancer.transform.value * local);
        }
        // Checked before the flags are set, so a left-out element registers nothing with the
        // parser.
        if (!unusable.check(record.transform)) continue;
        parser_.setObjectFlags(record.object, flags);
        out.push(record);
    }
}

} // namespace Nuvela
