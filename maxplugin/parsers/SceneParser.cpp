/*
 * Turns a host node tree into geometry groups, lights and environment of a scene, either whole
 * (parseScene) or for changed nodes only (updateNodes). A walk first makes records from nodes;
 * classify then hands objects that cannot become a mesh to the translator of their class and sorts
 * the rest into groups by object and displacement; translateGroup gives each group one mesh and an
 * instance per record. The walk fills the object flags that classify reads, and classify fills the
 * material cache. Both belong to a single pass: a pass clears them before it starts and, when it
 * ends normally, again through endPass.
 */
#include "core/MaxEnvironment.h"
#include "parsers/SceneParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "Light.h"
#include "Modifier.h"
#include "Mtl.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "base/Exception.h"
#include "scene/lights/LightFactory.h"
#include "parsers/AreaLightParser.h"
#include "parsers/InstancerTranslation.h"
#include "parsers/MultiScatter.h"
#include "parsers/ScatterTranslation.h"
#include "parsers/SkipReport.h"
#include "parsers/SunParser.h"
#include "parsers/UnreadParams.h"
#include "parsers/VolumeFractalTranslation.h"
#include "scene/Sun.h"
#include "scene/materials/Material.h"
#include "scene/materials/MaterialRecords.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

// Nodes whose referenced object has this class are left by walkOwnNode without a record and
// without a report.
constexpr Class_ID NEVER_TRANSLATED_CLASS(0x40C07BAA, 0x245C7FE6);
// Looked up in the settings with false as the default, so hidden lights stay out unless the
// setting turns them on.
constexpr int RENDER_HIDDEN_LIGHTS = 165;
// A bit of RendParams::extraFlags; when it is set, frozen nodes count as hidden.
constexpr DWORD HIDE_FROZEN_FLAG = 8;
// Roughly three progress reports a second at most. The time of the last one is kept process-wide,
// so several parsers share this limit.
constexpr std::int64_t PROGRESS_PERIOD_MS = 333;
constexpr std::int64_t LOGGER_PERIOD_MS = 500;

bool isDaylight(::Object* object) { return object && object->ClassID() == DAYLIGHT_CLASS_ID; }

// A null object and an empty class name both give "(unknown)", so a report built around the name
// still reads as a sentence.
std::wstring classNameOf(Animatable* a) {
    MSTR name;
    if (a) a->GetClassName(name);
    return name.empty() ? std::wstring(L"(unknown)") : std::wstring(name);
}

std::wstring nameOf(INode* node) {
    // The host name is tested because constructing a wstring from a null pointer is undefined.
    const MCHAR* name = node ? node->GetName() : nullptr;
    return name ? std::wstring(name) : std::wstring();
}

// Whether a translated material gives light: emission (also self-illumination), or an interior
// medium that glows.
bool emits(IMaterial* material) {
    // The cast also gives null for a null material, so hasLightSource can pass unset overrides
    // without testing them first.
    const auto* m = dynamic_cast<const Abstract::Material*>(material);
    if (!m) return false;
    const WideRGB& e = m->mediumEmission;
    return LightFactory::glows(m) || e.r > 0.f || e.g > 0.f || e.b > 0.f;
}

// Process-wide throttles of progress reports and logger refreshes.
std::int64_t gLastProgress = -1;
std::int64_t gLastCaption = -1;

} // namespace

bool transformUsable(const AffineTm& tm) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(tm.m[i][j])) return false;
    // Expansion along the first row, in double because the product of three small scales can
    // underflow in float: a uniform scale of 1e-16 gives 1e-48, which is zero in single precision
    // but not here.
    const double det = double(tm.m[0][0]) * (double(tm.m[1][1]) * tm.m[2][2] - double(tm.m[1][2]) * tm.m[2][1]) -
                       double(tm.m[0][1]) * (double(tm.m[1][0]) * tm.m[2][2] - double(tm.m[1][2]) * tm.m[2][0]) +
                       double(tm.m[0][2]) * (double(tm.m[1][0]) * tm.m[2][1] - double(tm.m[1][1]) * tm.m[2][0]);
    // Only an exact zero is refused. A mirrored node has a negative determinant and passes.
    return det != 0.0;
}

AffineTm toAffineTm(const Matrix3& tm) {
    AffineTm out;
    for (int i = 0; i < 3; ++i) {
        // The host keeps the translation in its fourth row, so a column ends with its own part of
        // the translation in w. A move by 5 along x gives row 0 as 1, 0, 0, 5.
        const Point4 c = tm.GetColumn(i);
        out.m[i][0] = c.x;
        out.m[i][1] = c.y;
        out.m[i][2] = c.z;
        out.m[i][3] = c.w;
    }
    return out;
}

TimeValue motionKeyTime(int k, int n, TimeValue open, TimeValue close) {
    // n must be at least 1, which the caller ensures by testing tmSegments. Key 0 falls on the
    // opening and key n on the closing. With open 0, close 160 and n = 3, key 1 lies at 53.33 and
    // becomes tick 53.
    const float f = static_cast<float>(k) / static_cast<float>(n);
    return static_cast<TimeValue>((1.f - f) * static_cast<float>(open) + f * static_cast<float>(close));
}

float ValueSnapper::snap(float v) {
    // The values are kept sorted, so only the first one not below v and the one just before it can
    // be the nearest.
    auto it = std::lower_bound(values_.begin(), values_.end(), v);
    // The nearer of the neighbours within the tolerance.
    float best = TOLERANCE;
    const float* found = nullptr;
    // The comparison is strict: a value a full tolerance away counts as new. After 1.0 has been
    // stored, 1.00005 comes back as 1.0, while 1.0002 is stored as a value of its own.
    if (it != values_.end() && std::fabs(*it - v) < best) {
        best = std::fabs(*it - v);
        found = &*it;
    }
    if (it != values_.begin() && std::fabs(*(it - 1) - v) < best) found = &*(it - 1);
    if (found) return *found;
    // Inserting at the lower bound keeps the list sorted, which the next search depends on. A
    // stored value is never moved, so results depend on the order in which values arrive.
    values_.insert(it, v);
    return v;
}

bool SlotDisplacement::operator<(const SlotDisplacement& o) const {
    // std::less is used because the built-in < gives no guaranteed order for pointers to unrelated
    // objects, and a map key needs a strict one.
    if (map != o.map) return std::less<const Texmap*>()(map, o.map);
    // Exact comparison is enough here, as makeInstancingKey has already snapped the values; a
    // tolerance inside the comparison would break the strict order.
    for (int i = 0; i < 3; ++i)
        if (values[i] != o.values[i]) return values[i] < o.values[i];
    return false;
}

bool InstancingKey::operator<(const InstancingKey& o) const {
    if (object != o.object) return std::less<const ::Object*>()(object, o.object);
    // The shorter list is read as if its last slot went on: {A} equals {A, A}, but {A} and {A, B}
    // differ at the second slot.
    const size_t n = std::max(slots.size(), o.slots.size());
    for (size_t i = 0; i < n; ++i) {
        // Both lists need at least one slot, or size() - 1 would wrap around and the index would
        // run past the end. makeInstancingKey guarantees this.
        const SlotDisplacement& a = slots[std::min(i, slots.size() - 1)];
        const SlotDisplacement& b = o.slots[std::min(i, o.slots.size() - 1)];
        if (a < b) return true;
        if (b < a) return false;
    }
    return false;
}

// Keys that are compared with each other must come from the same snapper, since near-equal heights
// become equal only through its stored values.
InstancingKey makeInstancingKey(const NodeRecord& record, ValueSnapper& snapper) {
    InstancingKey key;
    key.object = record.object;
    for (int i = 0; i < record.materials.size(); ++i) {
        const DisplacementKey& m = record.materials[i].key.displacement;
        SlotDisplacement slot;
        // Without a map the slot stays zero whatever the heights say, so undisplaced nodes of one
        // object fall into the same group.
        if (m.map) {
            slot.map = m.map;
            slot.values[0] = snapper.snap(m.minHeight);
            slot.values[1] = snapper.snap(m.maxHeight);
            slot.values[2] = snapper.snap(m.waterLevel);
        }
        key.slots.push_back(slot);
    }
    // A record without slots compares as one slot without displacement.
    if (key.slots.empty()) key.slots.emplace_back();
    return key;
}

bool MaterialKey::operator<(const MaterialKey& o) const {
    // The pointer is either a material or a node, and only its address counts. One material worn
    // by nodes with different visibility or shadow switches gets an entry for each state.
    if (material != o.material) return std::less<const void*>()(material, o.material);
    const std::uint8_t a[4] = {state.visibleToCamera, state.visibleInReflections, state.visibleInRefractions, state.castsShadows};
    const std::uint8_t b[4] = {o.state.visibleToCamera, o.state.visibleInReflections, o.state.visibleInRefractions,
                               o.state.castsShadows};
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return state.visibility < o.state.visibility;
}

// Defaults for a class translator: the node is not taken over before evaluation, its record goes
// on unchanged, and translateRecord declines, so that translateSpecialNode goes on to try the
// host's lights.
bool NodeTranslator::takeNode(INode*) { return false; }
void NodeTranslator::walkRecord(NodeRecord& record, Stack<NodeRecord>& out) { out.push(record); }
bool NodeTranslator::translateRecord(NodeRecord&) { return false; }

SceneParser::SceneParser(RenderContext& context, RenderParams& params)
    : context_(&context), params_(params), scene_(context.scene), groups_(*context.scene), lastCheck_(Win::clockMs()) {
    auto add = [this](std::unique_ptr<NodeTranslator> translator, std::initializer_list<Class_ID> classes) {
        // The map holds plain pointers and the list owns the translators, so the pointers are
        // taken before ownership moves. One translator may serve several classes, as the one for
        // suns does.
        for (const Class_ID& c : classes) translatorByClass_[c] = translator.get();
        translators_.push_back(std::move(translator));
    };
    auto areaLights = std::make_unique<AreaLightTranslator>(*this);
    // Kept aside before the move below empties the unique_ptr; the parser later asks this
    // translator for its emitter count and for refreshes in place.
    areaLights_ = areaLights.get();
    add(std::move(areaLights), {ClassIdTable::Light});
    auto suns = std::make_unique<SunTranslator>(*this);
    suns_ = suns.get();
    add(std::move(suns), {ClassIdTable::SunObject, DAYLIGHT_CLASS_ID});
    add(std::make_unique<VolumeFractalTranslator>(*this), {ClassIdTable::FractalObject});
    add(std::make_unique<ScatterTranslator>(*this), {ClassIdTable::Scatter});
    add(std::make_unique<NodeInstancerTranslator>(*this), {NODE_INSTANCER_CLASS});
    add(std::make_unique<ArrayInstancerTranslator>(*this), {ARRAY_INSTANCER_CLASS});
    auto meshInstancers = std::make_unique<MeshInstancerTranslator>(*this);
    meshInstancers_ = meshInstancers.get();
    add(std::move(meshInstancers), {MESH_INSTANCER_CLASS});
}

// Defaulted here because the header only forward-declares NodeTranslator, and destroying the
// owning list needs the complete type.
SceneParser::~SceneParser() = default;

NodeTranslator* SceneParser::translatorOf(const Class_ID& classId) const {
    auto found = translatorByClass_.find(classId);
    return found == translatorByClass_.end() ? nullptr : found->second;
}

INode* SceneParser::sunNode() const { return suns_->sunNode(); }

void SceneParser::reportDetachedSuns() { suns_->reportDetachedSuns(); }

bool SceneParser::finished() const { return context_->finished.load(); }

void SceneParser::progressCheck() {
    // Interactive updates neither pump messages nor report progress.
    if (params_.interactive) return;
    const std::int64_t now = Win::clockMs();
    if (now - lastCheck_ < checkInterval_) return;
    // A negative time means that nothing was reported yet. Both throttles start from now, so the
    // first report waits a full period.
    if (gLastProgress < 0) gLastProgress = gLastCaption = now;
    // Lets the host handle its window messages during a long translation. The render may have been
    // ended by the time this returns, which is why the loops test finished() after a check.
    if (Interface* ip = GetCOREInterface()) ip->ProcessPendingMessages();
    PluginState* state = pluginState();
    MaxLogger* logger = state ? state->logger.get() : nullptr;
    if (logger && now - gLastProgress >= PROGRESS_PERIOD_MS) {
        if (RendProgressCallback* callback = logger->progressCallback.load()) {
            // Progress is passed on in steps of 1/1024: a fraction of 0.5 is reported as 512.
            const int done = static_cast<int>(logger->progressFraction.load() * 1024.f);
            // The callback's answer is also how the user cancels: anything but "continue" stops
            // the render, provided one is current.
            if (callback->Progress(done, 1024) != RENDPROG_CONTINUE && state->renderContext.load()) state->stopRender();
        }
        gLastProgress = now;
    }
    if (logger && logger->enabled && now - gLastCaption >= LOGGER_PERIOD_MS) {
        logger->updateProgressCaption();
        gLastCaption = now;
    }
    lastCheck_ = now;
}

const ObjectFlags* SceneParser::flagsOf(::Object* object) const {
    // The pointer leads into a std::map, so it stays valid while other objects are added, but not
    // once the flags are cleared.
    auto it = objectFlags_.find(object);
    return it == objectFlags_.end() ? nullptr : &it->second;
}

namespace {
// Mesh instancers begun by a walk are ended also when a translator throws.
struct EndInstancers {
    MeshInstancerTranslator& instancers;
    ~EndInstancers() {
        try {
            // An exception leaving a destructor during unwinding would end the process, so errors
            // are swallowed here. The passes make the same call themselves at their end, where a
            // failure can still be reported.
            instancers.endMeshInstancers();
        } catch (...) {
        }
    }
};
} // namespace

template <class F>
void SceneParser::translatingNodes(F&& pass) {
    // Only an allocation failure is handled below. Another exception leaves the pass without
    // reaching the resets at the end, so a node named by an earlier pass is cleared here.
    translating_ = nullptr;
    // Set aside for the error: when an allocation fails the process is at its limit, and the
    // message needs memory of its own.
    try {
        memoryReserve_ = std::make_unique<char[]>(MEMORY_RESERVE_BYTES);
        pass();
    } catch (const std::bad_alloc&) {
        // The reserve has to go before the message is built, because joining the strings
        // allocates. The node's name is read before the pointer to it is cleared.
        memoryReserve_.reset();
        const MCHAR* name = translating_ ? translating_->GetName() : nullptr;
        const std::wstring what = translating_ ? L"node \"" + std::wstring(name ? name : L"") + L"\"" : L"the scene";
        translating_ = nullptr;
        throw Exception(String((L"Out of memory while translating " + what +
                                L": the scene does not fit in the memory this process can get").c_str()),
                        Exception::CODE_STOP, ErrorKind::OutOfMemory);
    }
    memoryReserve_.reset();
    translating_ = nullptr;
}

void SceneParser::parseScene(INode* root) {
    // The flags are keyed by object address, and an address from an earlier pass may by now belong
    // to another object.
    objectFlags_.clear();
    forgetMaterials();
    meshInstancers_->forgetBegun();
    suns_->startWalk();
    EndInstancers endInstancers {*meshInstancers_};
    translatingNodes([&] {
        // Most nodes give one record: the list is made as large as the tree at once.
        int nodes = 0;
        host::forEachBelow(root, [&nodes](INode*) { ++nodes; });
        Stack<NodeRecord> records(nodes);
        walkNode(root, records);
        translating_ = nullptr;
        // Scattered instances join the list before classify, which groups them with the walked
        // records.
        if (!params_.rendParams.inMtlEdit && multiScatterBound()) translateMultiScatter(records);
        classify(records, true, nullptr);
        translating_ = nullptr;
        translateEnvironment();
        // Called inside the pass so that running out of memory here is reported like any other
        // such failure of the translation.
        meshInstancers_->endMeshInstancers();
    });
    reportDetachedSuns();
    if (!params_.rendParams.inMtlEdit && !finished()) reportHostLightGaps();
    if (!params_.rendParams.inMtlEdit && !finished() && !hasLightSource())
        reportRenderWarning(L"The scene has no light source (no translated light, sun, emitting material or environment "
                            L"light): the frame renders black");
    // Has to follow the light check above: hasLightSource looks for emitting materials in the
    // cache that this empties.
    endPass();
}

void SceneParser::classify(Stack<NodeRecord>& records, bool checks, const std::set<INode*>* skipOwners) {
    // Groups hold the places of their records among those kept.
    std::map<InstancingKey, Stack<int>> groups;
    // The groups are made in the order the walk met them, never in the order of addresses.
    std::vector<Stack<int>*> walkOrder;
    ValueSnapper snapper;
    // The records of geometry move to the front, in order; the others are done with here.
    int kept = 0;
    for (int i = 0; i < records.size(); ++i) {
        if (checks) {
            progressCheck();
            // Stopping early still leaves a consistent list: the records kept so far are trimmed
            // and grouped below.
            if (finished()) break;
        }
        NodeRecord& record = records[i];
        // An update passes the removed nodes here, since walking a changed parent can still reach
        // a removed child.
        if (skipOwners && skipOwners->count(record.ownerNode)) continue;
        translating_ = record.node;
        const ObjectFlags* flags = flagsOf(record.object);
        // An object without flags was never examined by the walk, so nothing says how to treat it
        // and its record is dropped.
        if (!flags) continue;
        // Three ways from here: objects that cannot become a mesh go to their translators,
        // renderable ones are grouped, and ones that convert but are not renderable are dropped
        // without a report.
        if (!flags->convertible) {
            if (!translateSpecialNode(record)) reportUntranslated(record);
        } else if (flags->renderable) {
            fillMaterials(record);
            // A multi-material without sub-materials gives no slot: nothing to render the node with.
            if (record.materials.size() == 0) {
                reportEmptyMultiMaterial(record);
                continue;
            }
            // Map entries do not move when others are added, so the pointers kept in walkOrder
            // stay valid as the groups grow.
            auto [found, added] = groups.try_emplace(makeInstancingKey(record, snapper));
            if (added) walkOrder.push_back(&found->second);
            // kept never exceeds i, so no unread record is overwritten. With geometry at 0 and 2
            // and a light at 1, record 2 moves to place 1 and its group notes 1. The test avoids
            // moving a record onto itself.
            if (kept != i) records[kept] = std::move(record);
            found->second.push(kept++);
        }
    }
    if (kept < records.size()) {
        records.resize(kept);
        // The storage may move here, which is why groups hold places rather than pointers until
        // this is done.
        records.reallocate(kept);
    }
    Stack<NodeRecord*> group;
    for (Stack<int>* places : walkOrder) {
        if (checks) progressCheck();
        group.clear();
        // Pointers are taken only now that the list no longer changes; they stay good for the
        // whole translation of the group.
        for (int place : *places) group.push(&records[place]);
        translateGroup(group);
    }
}

void SceneParser::walkNode(INode* root, Stack<NodeRecord>& out) {
    // Children (but a daylight system's) before their parent; a node reached once the
    // translation has finished is not walked at all.
    INode* cut = nullptr;
    auto enter = [&](INode* node) {
        progressCheck();
        if (finished()) {
            // One mark is enough: the children are skipped, so the step that leaves this node
            // follows directly, finds the mark and clears it.
            cut = node;
            return host::WalkStep::skipChildren;
        }
        // Externally referenced scenes hang from the root node apart from its children, so their
        // trees are walked separately, into the same list. The material editor leaves them out.
        if (node->IsRootNode() && !params_.rendParams.inMtlEdit)
            for (int i = 0; i < node->GetXRefFileCount(); ++i) walkNode(node->GetXRefTree(i), out);
        // The daylight node itself is still visited on the way out, where the sun translator
        // registered for its class can take it.
        return isDaylight(node->GetObjectRef()) ? host::WalkStep::skipChildren : host::WalkStep::next;
    };
    host::walkBelow(root, enter, [&](INode* node) {
        if (node == cut)
            cut = nullptr;
        else
            walkOwnNode(node, out);
        return host::WalkStep::next;
    });
}

void SceneParser::walkOwnNode(INode* node, Stack<NodeRecord>& out) {
    const RendParams& rp = params_.rendParams;
    ::Object* ref = node->GetObjectRef();
    bool hidden = false;
    // With the host rendering hidden objects, neither hiding nor freezing excludes a node.
    if (!rp.rendHidden)
        hidden = node->IsHidden(0, TRUE) != 0 || (node->IsFrozen() != 0 && (rp.extraFlags & HIDE_FROZEN_FLAG) != 0);
    // Lifts only the hiding, and only for lights and daylight systems; a node switched to
    // non-renderable still stays out below.
    if ((dynamic_cast<LightObject*>(ref) || isDaylight(ref)) && context_->settings &&
        settingBool(*context_->settings, RENDER_HIDDEN_LIGHTS, false))
        hidden = false;
    if (!node->Renderable() || hidden) return;
    // Set before the object is evaluated, as evaluation may itself run out of memory and the error
    // should name this node.
    translating_ = node;
    if (ref && ref->ClassID() == NEVER_TRANSLATED_CLASS) return;
    // Looked up by the object the node refers to, before evaluation. The later lookup uses the
    // class of the evaluated object, which can differ when modifiers lie between them.
    NodeTranslator* byReference = ref ? translatorOf(ref->ClassID()) : nullptr;
    if (byReference && byReference->takeNode(node)) return;

    NodeRecord record;
    makeNodeRecord(node, params_.time, record);
    if (!record.object) return;

    Interval validity = FOREVER;
    // The call narrows validity to the time span over which this transform holds.
    record.transform = AnimatedValue<AffineTm>(toAffineTm(node->GetObjTMAfterWSM(params_.time, &validity)));
    // The validity is one unbroken span, so containing both ends of the shutter means the node
    // does not move in between and a constant transform suffices.
    const bool still = validity.InInterval(params_.shutterOpen) && validity.InInterval(params_.shutterClose);
    if (!still && params_.mbUseGeometry && params_.tmSegments >= 1) {
        const int n = params_.tmSegments;
        // n segments need n + 1 keys: two segments from 0 to 80 give keys at 0, 40 and 80.
        record.transform.keys.resize(n + 1);
        for (int k = 0; k <= n; ++k) {
            const TimeValue t = motionKeyTime(k, n, params_.shutterOpen, params_.shutterClose);
            // At the closing key the record takes the object as evaluated there, which may be at
            // another address. Flags are found by address, so they are copied over; without them
            // classify would drop the record.
            if (k == n) {
                ::Object* previous = record.object;
                ::Object* last = node->EvalWorldState(t, TRUE).obj;
                if (last) {
                    record.object = last;
                    auto it = objectFlags_.find(previous);
                    if (it != objectFlags_.end()) {
                        const ObjectFlags copy = it->second;
                        objectFlags_[last] = copy;
                    }
                }
            }
            record.transform.keys[k] = toAffineTm(node->GetObjTMAfterWSM(t));
        }
    }
    const ObjectFlags* flags = flagsOf(record.object);
    // Only objects that can become a mesh are held to a usable transform; lights and other special
    // objects go on with whatever they have.
    if (flags && flags->convertible) {
        bool usable = true;
        if (record.transform.hasKeys()) {
            // A single unusable key is enough to drop the node.
            for (const AffineTm& tm : record.transform.keys) usable = usable && transformUsable(tm);
        } else {
            usable = transformUsable(record.transform.value);
        }
        if (!usable) {
            reportSkipped(L"Node", nameOf(node), L"its transform is not finite or scales to nothing");
            return;
        }
    }
    // A registered translator decides what goes into the list in place of this record; the default
    // one passes it on as it is.
    if (NodeTranslator* translator = translatorOf(record.classId))
        translator->walkRecord(record, out);
    else
        out.push(record);
}

void SceneParser::makeNodeRecord(INode* node, TimeValue t, NodeRecord& out) {
    out = NodeRecord();
    // The owner is the node whose groups hold the result. It starts as the node itself, and
    // translateGroup treats a record where the two differ as one whose materials cannot be given
    // again in place.
    out.node = out.ownerNode = node;
    out.object = node->EvalWorldState(t, TRUE).obj;
    if (!out.object) return;
    out.classId = out.object->ClassID();
    out.superClassId = out.object->SuperClassID();
    const DWORD wire = node->GetWireColor();
    // Colour bytes become fractions of one: 128 gives about 0.502.
    out.color[0] = static_cast<float>(GetRValue(wire)) / 255.f;
    out.color[1] = static_cast<float>(GetGValue(wire)) / 255.f;
    out.color[2] = static_cast<float>(GetBValue(wire)) / 255.f;
    out.color[3] = -1.f / 255.f;
    // Nodes that share an object ask it only once in a pass. Any flags already set for the object
    // are kept.
    if (!objectFlags_.count(out.object)) {
        ObjectFlags flags;
        flags.renderable = out.object->IsRenderable() != 0;
        flags.convertible = out.object->CanConvertToType(triObjectClassID) != 0;
        flags.validity = out.object->ObjectValidity(params_.time);
        objectFlags_[out.object] = flags;
    }
}

bool SceneParser::translateSpecialNode(NodeRecord& record) {
    NodeTranslator* translator = translatorOf(record.classId);
    // A class translator goes first. When there is none, or it declines, an object of the light
    // superclass is still offered to translateLight.
    if (translator && translator->translateRecord(record)) return true;
    return record.superClassId == LIGHT_CLASS_ID && translateLight(record);
}

void SceneParser::reportUntranslated(const NodeRecord& record) {
    ::Object* object = record.object;
    if (!object) return;
    if (object->SuperClassID() == LIGHT_CLASS_ID) {
        auto* light = dynamic_cast<LightObject*>(object);
        if (light && !light->GetUseLight()) return; // switched off by the user
        reportSkipped(L"Light", nameOf(record.node), L"lights of class " + classNameOf(object) + L" are not translated");
    } else if (isDaylight(object)) {
        reportSkipped(L"Light", nameOf(record.node), L"class " + classNameOf(object) + L" is not translated");
    } else if (object->SuperClassID() == GEOMOBJECT_CLASS_ID && object->IsRenderable()) {
        reportSkipped(L"Node", nameOf(record.node), L"objects of class " + classNameOf(object) + L" cannot be rendered");
    }
}

void SceneParser::reportEmptyMultiMaterial(const NodeRecord& record) {
    // The same choice as in fillMaterials, so the report names the very material that gave no
    // slots.
    Mtl* m = record.materialOverride ? record.materialOverride : (record.node ? record.node->GetMtl() : nullptr);
    const std::wstring material = m ? std::wstring(m->GetName().c_str()) : std::wstring();
    reportSkipped(L"Node", nameOf(record.node), L"its multi-material \"" + material + L"\" has no sub-materials");
}

bool SceneParser::hasLightSource() {
    if (scene_->getLightCount() > 0 || areaLights_->emitterCount() > 0 || scene_->getSun().on || scene_->getEnvironment().isPresent()) return true;
    // Only materials used in this pass are in the cache, so this has to be asked before endPass.
    // Area lights are counted separately above.
    for (auto& entry : materialCache_) {
        const InstanceMaterial& m = entry.second;
        for (IMaterial* material : {m.main, m.reflectOverride, m.refractOverride, m.directOverride})
            if (emits(material)) return true;
    }
    return emits(scene_->getGlobalMaterial());
}

void SceneParser::translateGroup(Stack<NodeRecord*>& records) {
    if (records.size() == 0) return;
    translating_ = records[0]->node;
    // The group is created under the first record's owner and the other owners are added to it, so
    // that forgetNode can find it from each of them.
    GeometryRecord& made = createGroup(records[0]->ownerNode);
    for (int i = 1; i < records.size(); ++i) addGroupNode(made, records[i]->ownerNode);
    IGeometryGroup* group = made.group;
    int slotCount = 0;
    // The longest material list sets the slot count for the whole group.
    for (int i = 0; i < records.size(); ++i) slotCount = std::max(slotCount, records[i]->materials.size());
    for (int i = 0; i < records.size(); ++i) {
        NodeRecord& record = *records[i];
        IInstance* instance = group->createInstance(record.transform, nodeHandle(record.ownerNode),
                                                    createInstanceData(record));
        instance->setNodeOrder(nodeOrder(record.ownerNode));
        const int own = record.materials.size();
        // Shorter lists repeat their last material, matching how InstancingKey compares them: one
        // slot beside three gives the first instance the same material three times. classify keeps
        // records without slots out, so own - 1 is never negative.
        for (int s = 0; s < slotCount; ++s) instance->addMaterial(record.materials[std::min(s, own - 1)].materials);
        // Materials can be given again in place only if they come from the node's own record. An
        // override or a generated instance passes null to say they cannot.
        noteMaterialSource(made, record.materialOverride || record.node != record.ownerNode ? nullptr : record.node);
    }
    // The mesh is the first record's, in object space.
    if (!translateMesh(*records[0], std::max(slotCount, 1), group)) deleteGroup(made);
}

// The data names the record's object, except for mesh instancers, where it names the object the
// node refers to. The id is 0 when the record has no node.
MaxInstanceData* SceneParser::createInstanceData(const NodeRecord& record) {
    auto* data = new MaxInstanceData();
    std::copy(record.color, record.color + 4, data->wireColor);
    data->gbufferId = record.node ? static_cast<int>(record.node->GetGBufID()) : 0;
    data->node = record.node;
    ::Object* object = record.classId == MESH_INSTANCER_CLASS && record.node ? record.node->GetObjectRef() : record.object;
    // The record's field is declared where the core's Object hides the host's; it holds the host object.
    data->object = reinterpret_cast<decltype(data->object)>(object);
    data->instanceIndex = record.instanceIndex;
    return data;
}

void SceneParser::updateNodes(std::set<INode*>& changed, std::set<INode*>& removed) {
    objectFlags_.clear();
    forgetMaterials();
    // Each mesh instancer that the update walks is begun and ended once, as in a whole parse.
    meshInstancers_->forgetBegun();
    EndInstancers endInstancers {*meshInstancers_};
    translatingNodes([&] {
        // A working copy, because forgetNode adds the nodes that shared a deleted group while the
        // caller's set must stay as it was.
        std::set<INode*> update = changed;
        for (INode* n : removed) forgetNode(n, update);
        // Nodes that forgetNode adds after the current one are visited by the same loop.
        for (auto it = update.begin(); it != update.end(); ++it) forgetNode(*it, update);
        Stack<NodeRecord> records;
        for (INode* n : update)
            if (!removed.count(n)) walkNode(n, records);
        translating_ = nullptr;
        // The walk also reaches children of changed nodes, which may still hold groups or lights
        // from before. These go before classify makes new ones, or the nodes would stand in the
        // scene twice.
        for (int i = 0; i < records.size(); ++i) forgetNode(records[i].ownerNode, update);
        classify(records, false, &removed);
        translating_ = nullptr;
        translateEnvironment();
        meshInstancers_->endMeshInstancers();
    });
    endPass();
    if (!params_.rendParams.inMtlEdit) reportHostLightGaps();
}

std::set<INode*> SceneParser::updateAreaLights(const std::set<INode*>& nodes) {
    std::set<INode*> updated;
    if (nodes.empty()) return updated;
    objectFlags_.clear();
    translatingNodes([&] {
        for (INode* node : nodes) {
            // An emitter of the node's own.
            const std::vector<GeometryRecord*> held = groups_.ofNode(node);
            // The node has to hold exactly one group, that group must be an emitter, and no other
            // node may share it; otherwise a refresh would reach beyond this node or miss part of
            // it.
            if (held.size() != 1 || !held[0]->emitter || held[0]->nodes != std::vector<INode*> {node}) continue;
            // The record the walk would make of the node alone.
            translating_ = node;
            Stack<NodeRecord> records;
            walkOwnNode(node, records);
            // A node that is now hidden gives no record, so it is left out of the result and has
            // to be translated again.
            if (records.size() != 1 || records[0].ownerNode != node) continue;
            const ObjectFlags* flags = flagsOf(records[0].object);
            if (!flags || flags->convertible || translatorOf(records[0].classId) != areaLights_) continue;
            if (areaLights_->refreshAreaLight(records[0], *held[0])) updated.insert(node);
        }
    });
    return updated;
}

void SceneParser::forgetNode(INode* node, std::set<INode*>& update) {
    if (const std::vector<GeometryRecord*> held = groups_.ofNode(node); !held.empty()) {
        // The other nodes of its groups are translated again with it.
        for (GeometryRecord* record : held) {
            // The nodes are collected before the group goes, as deleteGroup also takes the record
            // that lists them. Forgetting one of three nodes that share a group queues the other
            // two.
            update.insert(record->nodes.begin(), record->nodes.end());
            deleteGroup(*record);
        }
        return;
    }
    // Suns and host lights are looked for only when the node holds no geometry group.
    if (suns_->forgetSun(node)) return;
    auto light = nodeLights_.find(node);
    if (light != nodeLights_.end()) {
        scene_->deleteLight(light->second);
        nodeLights_.erase(light);
    }
}

// ---- Material cache --------------------------------------------------------------------------

Mtl* resolveSubMaterial(Mtl* mtl, int index) {
    // The same index is used at each level of nesting. An index past the end takes the last entry:
    // index 4 among three gives entry 2. The result is null for an empty entry or a nested
    // multi-material without entries.
    while (mtl && mtl->IsMultiMtl()) {
        const int n = mtl->NumSubMtls();
        if (n < 1) return nullptr;
        mtl = mtl->GetSubMtl(std::min(index, n - 1));
    }
    return mtl;
}

void SceneParser::fillMaterials(NodeRecord& record) {
    Mtl* m = record.materialOverride ? record.materialOverride : (record.node ? record.node->GetMtl() : nullptr);
    if (m && m->IsMultiMtl()) {
        if (!params_.inMtlEdit) reportUnreadParameters(m, L"Material", m->GetName().c_str(), params_.time);
        // With no sub-materials the record gets no slots at all, which classify detects and
        // reports.
        const int n = m->NumSubMtls();
        for (int i = 0; i < n; ++i) {
            Mtl* sub = resolveSubMaterial(m->GetSubMtl(i), i);
            // An empty entry does not matter when the global override replaces it, so it is not
            // warned about then.
            if (!sub && !overridden(record))
                reportRenderWarning(L"Material \"" + std::wstring(m->GetName().c_str()) + L"\": materialList[" + std::to_wstring(i) +
                                    L"] is empty: its faces render as a node without material does, plain diffuse in "
                                    L"the node's wire colour");
            record.materials.push(lookupMaterial(record, sub));
        }
        return;
    }
    record.materials.push(lookupMaterial(record, m));
}

bool SceneParser::overridden(const NodeRecord& record) const {
    if (!params_.overrideMtl) return false;
    const bool listed = params_.overrideNodes.count(record.node) != 0;
    // In include mode the listed nodes are overridden, otherwise the ones not listed. An empty
    // list therefore overrides nothing in the first case and each node in the second.
    return listed == params_.overrideIncludeMode;
}

MaxMaterialSlot SceneParser::lookupMaterial(NodeRecord& record, Mtl* m) {
    // Replaced before the key is made, so overridden nodes in the same state share one cache
    // entry.
    if (overridden(record)) m = params_.overrideMtl;
    MaxMaterialSlot slot;
    slot.key = makeMaterialKey(record, m);
    auto it = materialCache_.find(slot.key);
    if (it == materialCache_.end()) {
        // Made once per key, with the first node that needs it; later slots with an equal key copy
        // the finished entry.
        const InstanceMaterial made = (m ? MaterialFactory::createFromMtl(m, slot.key.state, params_, record.node)
                                         : createNodeMaterial(slot.key.state, record.node))
                                          .toInstanceMaterial();
        it = materialCache_.emplace(slot.key, made).first;
    }
    slot.materials = it->second;
    return slot;
}

void SceneParser::forgetMaterials() {
    materialCache_.clear();
    nodeMaterials_.clear();
}

void SceneParser::endPass() {
    // Noted before the cache is emptied, so that materialCacheSize can still answer after the
    // pass.
    releasedMaterials_ = static_cast<int>(materialCache_.size());
    forgetMaterials();
    objectFlags_.clear();
}

IMaterialSet SceneParser::createNodeMaterial(const ObjState& state, INode* node) {
    std::uint32_t visibility = 0;
    // The bits of the value are compared instead of the float itself, which gives the map key a
    // strict order for any content.
    std::memcpy(&visibility, &state.visibility, sizeof visibility);
    // The camera and secondary-ray switches are not part of the look: nodes differing only in
    // those share a record, and the full state is handed to nodeVisibility at the end.
    const auto look = std::make_tuple(node != nullptr, node ? node->GetWireColor() : DWORD(0), int(state.castsShadows), visibility);
    auto it = nodeMaterials_.find(look);
    IMaterial* material = nullptr;
    if (it != nodeMaterials_.end()) material = createRenamedMaterial(it->second, MaterialFactory::nodeMaterialName(node));
    // Also reached when the shared record could not be renamed; a full one is then made and takes
    // its place for later nodes.
    if (!material) {
        material = MaterialFactory::nodeMaterialRecord(state, node).createMaterial();
        nodeMaterials_[look] = material;
    }
    return nodeVisibility(material, state);
}

MaterialKey SceneParser::makeMaterialKey(NodeRecord& record, Mtl* m) {
    MaterialKey key;
    INode* node = record.node;
    // Without a material the node's address stands in, so such nodes get separate cache entries.
    // What they can share is shared in createNodeMaterial.
    key.material = m ? static_cast<const void*>(m) : static_cast<const void*>(node);
    if (node) {
        key.state.visibleToCamera = node->GetPrimaryVisibility() ? 1 : 0;
        // The host has one switch for secondary rays, so reflections and refractions get the same
        // value.
        key.state.visibleInReflections = key.state.visibleInRefractions = node->GetSecondaryVisibility() ? 1 : 0;
        key.state.castsShadows = node->CastShadows() ? 1 : 0;
        // Visibility can be animated, so it is read at the time of the render.
        key.state.visibility = node->GetVisibility(params_.time);
    }
    key.displacement = MaterialFactory::readDisplacement(m, params_.time);
    return key;
}

} // namespace Nuvela
