// libFuzzer target that builds scenes from parts and renders them through both plug-ins: random
// hierarchies, nodes sharing objects, an object of every creatable class with random parameters
// and keys, empty and nested multi-materials, material ids beyond the slots, zero-size and
// singular transforms, modifiers, node references (scatter, proxy) to other nodes and to their
// own, hidden and unrenderable mixtures. Each scene renders two frames at a tiny size; a render
// may refuse a scene, it must never crash.
//
// The input's bytes make the builder's choices, each taking the bytes it needs (zeros once they
// run out). "seeds A-B" builds each seed of a range (at most 200) from a generator instead, as
// the test run of a fixed list does. An input that is a JSON scene is loaded and rendered: a
// fault once found is kept as the scene it built (NUVELA_SCENEFUZZ_SAVE=<file> writes it while
// the input replays), so that a later change of the builder cannot change what it tests.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "JsonScene.h"
#include "JsonSceneWriter.h"
#include "MaxHost.h"

namespace {

namespace fs = std::filesystem;

const Class_ID kRendererId(0x62A85DCC, 0x523C3604);

// Where the builder's choices come from: a seeded generator (with its own mapping to ranges,
// so that a seed builds the same scene with every standard library), or the fuzzer's bytes.
class Draws {
public:
    explicit Draws(uint64_t seed) : rng_(seed) {}
    Draws(const uint8_t* data, size_t size) : data_(data), size_(size), fromBytes_(true) {}

    // The next `bytes` bytes (1 to 8) as a number, little-endian.
    uint64_t bits(int bytes) {
        if (!fromBytes_) {
            return bytes >= 8 ? rng_() : rng_() & ((uint64_t(1) << (8 * bytes)) - 1);
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes && used_ < size_; ++i) {
            v |= uint64_t(data_[used_++]) << (8 * i);
        }
        return v;
    }
    int below(int n) {
        if (n <= 1) {
            return 0;
        }
        int bytes = 1;
        while (bytes < 4 && (uint64_t(1) << (8 * bytes)) < uint64_t(n)) {
            ++bytes;
        }
        return static_cast<int>(bits(bytes) % uint64_t(n));
    }
    // In [0, 1).
    double unit() { return static_cast<double>(bits(4)) / 4294967296.0; }

private:
    std::mt19937_64 rng_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
    bool fromBytes_ = false;
};

class SceneBuilder {
public:
    explicit SceneBuilder(Draws& draws) : draws_(draws) {}

    void build() {
        host::SceneEdit edit;
        const int nodeCount = 1 + below(10);
        for (int i = 0; i < nodeCount; ++i) {
            addNode();
        }
        // Node parameters name nodes that all exist now, their own among them.
        for (const Pending& p : pendingNodes_) {
            p.pb->SetValue(p.id, p.t, static_cast<ReferenceTarget*>(nodes_[size_t(below(int(nodes_.size())))]), p.tab);
        }
        if (chance(0.7)) {
            addCamera();
        }
    }
    INode* camera() const { return camera_; }
    // Frame times to render: frame 0 and a later one.
    std::vector<TimeValue> frames() { return {0, (1 + below(12)) * GetTicksPerFrame()}; }

private:
    struct Pending {
        IParamBlock2* pb;
        ParamID id;
        TimeValue t;
        int tab;
    };

    int below(int n) { return draws_.below(n); }
    bool chance(double p) { return draws_.unit() < p; }
    float uniform(float lo, float hi) { return lo + static_cast<float>(draws_.unit()) * (hi - lo); }
    TimeValue someFrame() { return below(16) * GetTicksPerFrame(); }

    // Public classes of a super class, host-native and of the plug-ins.
    std::vector<ClassDesc*> classesOf(SClass_ID sclass) const {
        std::vector<ClassDesc*> out;
        host::ClassDirectory& dir = host::classDirectory();
        for (int i = 0; i < dir.count(); ++i) {
            ClassDesc* cd = dir.at(i).cd;
            if (cd && cd->SuperClassID() == sclass && cd->IsPublic()) {
                out.push_back(cd);
            }
        }
        return out;
    }
    ReferenceTarget* make(SClass_ID sclass) {
        const std::vector<ClassDesc*> classes = classesOf(sclass);
        if (classes.empty()) {
            return nullptr;
        }
        auto* a = static_cast<Animatable*>(classes[size_t(below(int(classes.size())))]->Create(FALSE));
        auto* t = dynamic_cast<ReferenceTarget*>(a);
        if (!t) {
            if (a) {
                a->DeleteThis();
            }
            return nullptr;
        }
        holder_.hold(t);
        fuzzParams(t);
        return t;
    }

    // A value of the parameter's kind: mostly inside its range, sometimes at or past its ends.
    float number(const ParamDef& pd) {
        float lo = -1000.f, hi = 1000.f;
        if (pd.has_range) {
            lo = static_cast<float>(std::max(pd.range_low, -1000.0));
            hi = static_cast<float>(std::min(pd.range_high, 1000.0));
        }
        if (hi < lo) {
            std::swap(lo, hi);
        }
        switch (below(8)) {
        case 0:
            return lo;
        case 1:
            return hi;
        case 2:
            return 0.f;
        case 3:
            return pd.def_v[0];
        default:
            return uniform(lo, std::max(hi, lo + 1e-3f));
        }
    }
    int integer(const ParamDef& pd) {
        int lo = -4, hi = 64;
        if (pd.has_range) {
            lo = static_cast<int>(std::max(pd.range_low, -1000.0));
            hi = static_cast<int>(std::min(pd.range_high, pd.range_low + 64.0));
        }
        return hi <= lo ? lo : lo + below(hi - lo + 1);
    }
    // Three draws in order x, y, z (never as arguments of one call, whose order the compiler picks).
    Point3 triple(Point3 lo, Point3 hi) {
        Point3 p;
        for (int a = 0; a < 3; ++a) {
            p[a] = uniform(lo[a], hi[a]);
        }
        return p;
    }
    Point3 point() { return triple(Point3(-2.f, -2.f, -2.f), Point3(2.f, 2.f, 2.f)); }
    Point3 colour() { return chance(0.1) ? Point3(0.f, 0.f, 0.f) : triple(Point3(0.f, 0.f, 0.f), Point3(1.2f, 1.2f, 1.2f)); }

    void setOne(IParamBlock2* pb, const ParamDef& pd, TimeValue t, int tab) {
        switch (base_type(pd.type)) {
        case TYPE_FLOAT:
        case TYPE_ANGLE:
        case TYPE_PCNT_FRAC:
        case TYPE_WORLD:
        case TYPE_COLOR_CHANNEL:
            pb->SetValue(pd.ID, t, number(pd), tab);
            break;
        case TYPE_INT:
        case TYPE_RADIOBTN_INDEX:
        case TYPE_INDEX:
        case TYPE_TIMEVALUE:
            pb->SetValue(pd.ID, t, integer(pd), tab);
            break;
        case TYPE_BOOL:
            pb->SetValue(pd.ID, t, chance(0.5) ? 1 : 0, tab);
            break;
        case TYPE_RGBA:
        case TYPE_FRGBA:
            pb->SetValue(pd.ID, t, Color(colour()), tab);
            break;
        case TYPE_POINT3:
            pb->SetValue(pd.ID, t, point(), tab);
            break;
        case TYPE_POINT4: {
            const Point3 c = colour();
            pb->SetValue(pd.ID, t, Point4(c.x, c.y, c.z, uniform(0.f, 1.f)), tab);
            break;
        }
        case TYPE_STRING:
        case TYPE_FILENAME:
            if (chance(0.3)) {
                pb->SetValue(pd.ID, t, chance(0.5) ? L"" : L"missing-file.nmesh", tab);
            }
            break;
        case TYPE_INODE:
            pendingNodes_.push_back({pb, pd.ID, t, tab});
            break;
        case TYPE_MTL:
            if (depth_ < 3) {
                pb->SetValue(pd.ID, t, chance(0.3) ? nullptr : material(), tab);
            }
            break;
        case TYPE_TEXMAP:
            if (depth_ < 3) {
                pb->SetValue(pd.ID, t, chance(0.5) ? nullptr : map(), tab);
            }
            break;
        default:
            break;
        }
    }

    // Random values for some parameters of every block the object refers to; animatable ones
    // sometimes get keys instead; tables get 0 to 3 entries.
    void fuzzParams(ReferenceTarget* t) {
        ++depth_;
        for (int r = 0; r < t->NumRefs(); ++r) {
            auto* pb = dynamic_cast<IParamBlock2*>(t->GetReference(r));
            if (!pb) {
                continue;
            }
            for (int i = 0; i < pb->NumParams(); ++i) {
                const ParamDef& pd = pb->GetParamDef(pb->IndextoID(i));
                if (!chance(0.4)) {
                    continue;
                }
                if (is_tab(pd.type)) {
                    const int n = below(4);
                    pb->SetCount(pd.ID, n);
                    for (int k = 0; k < n; ++k) {
                        setOne(pb, pd, 0, k);
                    }
                } else if ((pd.flags & P_ANIMATABLE) && chance(0.3)) {
                    AnimateOn();
                    for (int k = 1 + below(3); k-- > 0;) {
                        setOne(pb, pd, someFrame(), 0);
                    }
                    AnimateOff();
                } else {
                    setOne(pb, pd, 0, 0);
                }
            }
        }
        --depth_;
    }

    // One made before (shared) or a new one of the super class, kept in `made`.
    template <class T>
    T* sharedOrNew(std::vector<T*>& made, SClass_ID sclass) {
        if (!made.empty() && chance(0.4)) {
            return made[size_t(below(int(made.size())))];
        }
        auto* m = dynamic_cast<T*>(make(sclass));
        if (m) {
            made.push_back(m);
        }
        return m;
    }
    Mtl* material() { return sharedOrNew(materials_, MATERIAL_CLASS_ID); }
    Texmap* map() { return sharedOrNew(maps_, TEXMAP_CLASS_ID); }

    // A small mesh whose material ids reach past any multi-material's slots.
    Object* mesh() {
        TriObject* tri = CreateNewTriObject();
        holder_.hold(tri);
        Mesh& m = tri->GetMesh();
        const int verts = below(6) == 0 ? 0 : 3 + below(6);
        const int faces = verts == 0 ? 0 : 1 + below(8);
        m.setNumVerts(verts);
        m.setNumFaces(faces);
        for (int v = 0; v < verts; ++v) {
            const Point3 p = chance(0.1) ? Point3(0.f, 0.f, 0.f) : point() * 20.f;
            m.setVert(v, p.x, p.y, p.z);
        }
        for (int f = 0; f < faces; ++f) {
            DWORD corner[3];
            for (DWORD& c : corner) {
                c = DWORD(below(verts));
            }
            m.faces[f].setVerts(corner);
            m.faces[f].setMatID(MtlID(below(40)));
            m.faces[f].setSmGroup(DWORD(draws_.bits(4)));
        }
        m.InvalidateGeomCache();
        return tri;
    }

    Object* object() {
        if (!objects_.empty() && chance(0.35)) {
            return objects_[size_t(below(int(objects_.size())))]; // an instance of another node's object
        }
        static const SClass_ID kinds[] = {GEOMOBJECT_CLASS_ID, GEOMOBJECT_CLASS_ID, LIGHT_CLASS_ID, HELPER_CLASS_ID, CAMERA_CLASS_ID};
        Object* o = chance(0.2) ? mesh() : dynamic_cast<Object*>(make(kinds[below(5)]));
        if (o) {
            objects_.push_back(o);
        }
        return o;
    }

    Matrix3 transform() {
        Matrix3 tm;
        tm.IdentityMatrix();
        switch (below(7)) {
        case 0:
            return tm;
        case 1:
            tm.Scale(Point3(0.f, 0.f, 0.f)); // zero size
            break;
        case 2:
            tm.SetRow(2, tm.GetRow(0)); // singular: two axes the same
            break;
        default:
            tm.RotateZ(uniform(-3.f, 3.f));
            tm.RotateX(uniform(-3.f, 3.f));
            tm.Scale(triple(Point3(0.1f, 0.1f, -3.f), Point3(3.f, 3.f, 3.f)));
            break;
        }
        tm.SetTrans(point() * 50.f);
        return tm;
    }

    void addNode() {
        INode* node = host::createNode(nullptr, (L"N" + std::to_wstring(nodes_.size())).c_str());
        nodes_.push_back(node);
        if (Object* o = object()) {
            node->SetObjectRef(o);
        }
        if (nodes_.size() > 1 && chance(0.4)) {
            nodes_[size_t(below(int(nodes_.size()) - 1))]->AttachChild(node, FALSE);
        }
        node->SetNodeTM(0, transform());
        if (chance(0.3)) {
            AnimateOn();
            for (int k = 1 + below(3); k-- > 0;) {
                node->SetNodeTM(someFrame(), transform());
            }
            AnimateOff();
        }
        if (chance(0.6)) {
            node->SetMtl(material());
        }
        if (node->GetObjectRef() && chance(0.15)) {
            IDerivedObject* stack = CreateDerivedObject(node->GetObjectRef());
            node->SetObjectRef(stack);
            for (int k = below(3); k-- > 0;) {
                if (auto* mod = dynamic_cast<Modifier*>(make(OSM_CLASS_ID))) {
                    stack->AddModifier(mod, nullptr, stack->NumModifiers());
                }
            }
        }
        node->Hide(chance(0.15));
        node->SetRenderable(!chance(0.1));
        node->SetPrimaryVisibility(!chance(0.1));
        node->SetSecondaryVisibility(!chance(0.1));
        node->SetCastShadows(!chance(0.1));
        if (chance(0.2)) {
            if (chance(0.5)) {
                AnimateOn();
            }
            for (int k = 0; k < 2; ++k) {
                const TimeValue t = someFrame();
                node->SetVisibility(t, uniform(0.f, 1.f));
            }
            AnimateOff();
        }
    }

    void addCamera() {
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, Class_ID(0x1001, 0));
        if (!cam) {
            return;
        }
        cam->SetFOV(0, uniform(0.2f, 2.5f));
        camera_ = host::createNode(cam, L"Camera");
        camera_->SetNodeTM(0, TransMatrix(triple(Point3(-50.f, -50.f, 20.f), Point3(50.f, 50.f, 300.f))));
    }

    Draws& draws_;
    host::ReferenceHolder holder_;
    std::vector<INode*> nodes_;
    std::vector<Object*> objects_;
    std::vector<Mtl*> materials_;
    std::vector<Texmap*> maps_;
    std::vector<Pending> pendingNodes_;
    INode* camera_ = nullptr;
    int depth_ = 0;
};

std::string folder;

bool loadPlugins() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/nuvela-scenefuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder like %s\n", pattern.c_str());
        return false;
    }
    folder = pattern;
    host::setPlugCfgDir(std::wstring(folder.begin(), folder.end()));
    host::setLogSink([](host::LogLevel, const std::wstring&) {});
    host::registerNativeClasses();
    for (const char* file : {NUVELA_MAXPLUGIN_FILE, NUVELA_MAXUTILS_FILE}) {
        const std::string f = file;
        host::PluginProblem problem;
        if (!host::PluginManager::instance().loadFile(std::wstring(f.begin(), f.end()), &problem)) {
            std::fprintf(stderr, "cannot load %s\n", file);
            fs::remove_all(folder);
            return false;
        }
    }
    // A render of one pass on one thread.
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / "nuvela")) {
        if (entry.path().filename().string().rfind("Config-", 0) == 0) {
            std::ofstream(entry.path(), std::ios::trunc) << "int progressive.maxPasses = 1\nint numThreads = 1\n";
        }
    }
    // Registered after the plug-ins' own state, so that it runs before that state ends.
    std::atexit([] {
        host::PluginManager::instance().unloadAll();
        fs::remove_all(folder);
    });
    return true;
}

// Renders the scene below the root, as the job says.
void render(host::RenderJob& job) {
    auto* renderer = host::create<Renderer>(RENDERER_CLASS_ID, kRendererId);
    if (!renderer) {
        return;
    }
    const host::RenderResult result = host::renderProduction(renderer, job);
    if (std::getenv("NUVELA_SCENEFUZZ_VERBOSE")) {
        std::fprintf(stderr, "  %d nodes, %zu frames rendered%s%ls\n", host::rootNode()->NumberOfChildren(),
                     result.framesRendered.size(), result.ok() ? "" : ": ", result.error.c_str());
    }
    if (renderer->NumDependents() == 0) {
        renderer->DeleteThis();
    }
}

// With NUVELA_SCENEFUZZ_SAVE set, the built scene is written there as a JSON scene, with the
// job's size and second frame in its settings: a found fault is kept in that form.
void saveBuiltScene(const host::RenderJob& job) {
    const char* file = std::getenv("NUVELA_SCENEFUZZ_SAVE");
    if (!file) {
        return;
    }
    std::string text;
    std::wstring error;
    if (!host::writeJsonSceneText(text, error)) {
        std::fprintf(stderr, "cannot write the scene: %ls\n", error.c_str());
        std::abort();
    }
    char settings[128];
    std::snprintf(settings, sizeof settings, "{\"scene\": {\"width\": %d, \"height\": %d, \"frame\": %d},", job.width, job.height,
                  int(job.frames.back() / GetTicksPerFrame()));
    std::ofstream(file, std::ios::binary) << settings << text.substr(1);
}

void buildAndRender(Draws draws) {
    host::clearScene();
    {
        SceneBuilder builder(draws);
        builder.build();
        host::RenderJob job;
        job.width = 6 + draws.below(5);
        job.height = 4 + draws.below(3);
        job.camera = builder.camera();
        job.frames = builder.frames();
        saveBuiltScene(job);
        render(job);
        host::clearScene();
    }
    host::resetRenderSettings();
}

// A JSON scene (a kept fault): frame 0 and the file's frame through the node "Camera", at the
// file's size. A file that does not load is a fault of its own.
void loadAndRender(const std::string& text) {
    host::clearScene();
    std::wstring error;
    host::SceneGlobals globals;
    std::vector<INode*> top;
    if (!host::loadJsonSceneText(text.data(), text.size(), L"kept.json", L".", error, &top, &globals)) {
#ifndef NUVELA_LIBFUZZER
        std::fprintf(stderr, "the kept scene does not load: %ls\n", error.c_str());
        fs::remove_all(folder);
        std::abort();
#else
        return; // bytes that only look like a scene
#endif
    }
    host::RenderJob job;
    job.width = globals.width;
    job.height = globals.height;
    for (INode* n : top) {
        if (std::wstring(n->GetName()) == L"Camera") {
            job.camera = n;
        }
    }
    job.frames = {0, GetCOREInterface()->GetTime()};
    saveBuiltScene(job);
    render(job);
    host::clearScene();
    host::resetRenderSettings();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = loadPlugins();
    if (!ready) {
        std::abort();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.find_first_not_of(" \t\r\n") != std::string::npos && text[text.find_first_not_of(" \t\r\n")] == '{') {
        loadAndRender(text);
        return 0;
    }
    unsigned long long first = 0, last = 0;
    if (std::sscanf(text.c_str(), "seeds %llu-%llu", &first, &last) == 2 && first <= last && last - first < 200) {
        for (unsigned long long s = first; s <= last; ++s) {
            std::fprintf(stderr, "seed %llu\n", s);
            buildAndRender(Draws(s));
        }
        return 0;
    }
    buildAndRender(Draws(data, size));
    return 0;
}
