/*
 * Puts a mesh file into the scene as a geometry object that reads its triangles from disk when
 * they are needed, or keeps them cached. Writing the filename parameter runs the accessor, which
 * calls loadFromFile; cloning, the timed retry, the file browser and createProxyFromNode load this
 * way, while the reload button and the post-load step call it directly. Rendering, conversion and
 * the point cloud use the cached mesh, else loadMesh. meshMutex_ guards the cache, bounds, path
 * and error texts; it is not recursive, so its holder must release it before calling a function
 * that locks.
 */
#include "Proxy/Proxy.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "ClassIdTable.h"
#include "FileDialogs.h"
#include "FunctionPublishing.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Proxy/ProxyFormats.h"
#include "SelectByName.h"
#include "rollouts/RolloutTable.h"
#include "Reporting.h"
#include "UtilFunctions.h"
#include "base/Debug.h"
#include "base/Exception.h"
#include "base/WinApi.h"
#include "scene/primitives/Box.h"
#include "win/Clock.h"
#include "win/FilePath.h"

namespace Nuvela {

namespace {

constexpr int PROXY_DIALOG = 5930;
constexpr int INFO_LINE = 28;

std::int64_t defaultClock() { return Win::clockMs(); }
// Times the retries in isLoaded, in milliseconds, and is shared by all proxies.
Proxy::ClockFn gClock = defaultClock;

class ProxyCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<Proxy>(); }
    const MCHAR* ClassName() override { return L"NuvelaProxy"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::Proxy; }
    const MCHAR* Category() override { return L"Nuvela"; }
};

ProxyCd gProxyCd;

// Turns parameter writes into actions on the owning Proxy. A write made inside Set runs the
// accessor again, so a case must not write its own parameter.
class ProxyPBAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        auto* proxy = dynamic_cast<Proxy*>(owner);
        if (!proxy) return;
        IParamBlock2* pb = proxy->GetParamBlock(0);
        switch (id) {
        // The resolved path is what gets read; the name as given only helps to explain why nothing
        // was found.
        case proxyFilename: proxy->loadFromFile(resolveAssetPath(v.s), String(v.s ? v.s : L"")); break;
        // Switching the cache off frees the mesh but leaves loaded_, the bounds and the info text,
        // so the object still reports its box. Switching it on reads nothing here; the next
        // loadFromFile fills the cache.
        case proxyCacheInRam:
            if (!v.i) proxy->resetMeshCacheOnly();
            break;
        // PolygonCount takes the full mesh figures from cachedMesh_, so choosing this preview also
        // turns caching on.
        case proxyPrevizType:
            if (v.i == PROXY_PREVIZ_FULL_MESH && pb && !pb->GetInt(proxyCacheInRam, 0)) pb->SetValue(proxyCacheInRam, 0, 1);
            break;
        // Other preview types skip the rebuild, which may have to read the file.
        case proxyDisplayVertexFraction:
            if (pb && pb->GetInt(proxyPrevizType, 0) == PROXY_PREVIZ_POINT_CLOUD) proxy->buildPointCloud();
            break;
        default: break;
        }
    }
};

ProxyPBAccessor gProxyAccessor;

// The rollout: "From scene", the file button, "Reload from disk" and the info text.
class ProxyDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override;

private:
    static Proxy* proxyOf(IParamMap2* map);
    ICustButton* fromScene_ = nullptr;
    ICustButton* reload_ = nullptr;
};

ProxyDlgProc gProxyDlgProc;

// P_CALLSETS_ON_LOAD makes the host run the accessor's Set for stored values when a scene is
// loaded, which is why the post-load function in Load first tests loaded_.
ParamBlockDesc2 gProxyPbDesc(0, L"NuvelaProxyPb", 0, &gProxyCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_CALLSETS_ON_LOAD, 0, 0);

// Runs during static initialization. The class descriptor, accessor and dialog procedure it points
// to are defined above, so they are constructed first.
const bool gProxyPbBuilt = [] {
    ParamBlockDesc2& pb = gProxyPbDesc;
    pb.AddRollout(0, PROXY_DIALOG, L"Nuvela Proxy", 0, 0, &gProxyDlgProc);
    pb.AddParam(proxyFilename, L"filename", TYPE_FILENAME, P_ANIMATABLE, 0)
        .Default(L"")
        .FileOpenButton(PROXY_FROM_FILE_BUTTON)
        .FileTypes(L"All formats (*.obj, *.nbin, *.nmesh)|*.obj;*.nbin;*.nmesh|")
        .Tooltip(L"Loads an existing proxy object from a file")
        .Accessor(&gProxyAccessor)
        .LocalName(L"Filename");
    pb.AddParam(proxyCacheInRam, L"cacheInRam", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .CheckBox(PROXY_CACHE_CHECK)
        .Tooltip(L"Do not flush the model from RAM between renders. Increases scene parsing speed and memory consumption when "
                 L"enabled.")
        .Accessor(&gProxyAccessor)
        .LocalName(L"Cache in RAM");
    // The third list pairs each combo entry with its stored value, so texts and values must keep
    // the same order.
    pb.AddParam(proxyPrevizType, L"previzType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(PROXY_PREVIZ_WIRE_BOX)
        .Range(0, 3)
        .IntComboText(5512, {L"Solid bounding box", L"Wire bounding box", L"Point cloud", L"Full mesh"}, {0, 1, 2, 3})
        .Accessor(&gProxyAccessor)
        .LocalName(L"Proxy previz type");
    // A percentage of the vertices, not a fraction from 0 to 1; buildPointCloud multiplies it by
    // 0.01.
    pb.AddParam(proxyDisplayVertexFraction, L"displayVertexFraction", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 100.0)
        .Spinner(EDITTYPE_FLOAT, PROXY_FRACTION_EDIT, PROXY_FRACTION_SPINNER)
        .Accessor(&gProxyAccessor)
        .LocalName(L"Pointcloud fraction");
    // No control is attached to it here. The lower limit keeps the icon's box from collapsing to a
    // point.
    pb.AddParam(proxyDisplayIconSize, L"displayIconSize", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.001, std::numeric_limits<float>::infinity())
        .LocalName(L"Icon Size");
    return true;
}();

// Why a proxy file gave no mesh, in words for the skip report: what the file is when it cannot
// be read, else the reader's message.
std::wstring proxyFileProblem(const String& path, const Exception& e) {
    const std::wstring p = path.toWide();
    if (p.empty()) return L"it has no proxy file (its filename is empty)";
    const std::wstring file = L"its file '" + p + L"'";
    // Only a file error is explained by what lies at the path; for other codes the reader's own
    // message is passed on.
    if (e.getCode() == Exception::CODE_FILE) {
        std::error_code ec;
        // The error_code overload answers a failed query with file_type::none instead of throwing,
        // hence the separate "cannot be reached".
        switch (std::filesystem::status(Win::pathFromWide(p), ec).type()) {
        case std::filesystem::file_type::not_found: return file + L" does not exist";
        case std::filesystem::file_type::directory: return file + L" is a folder, not a mesh file";
        case std::filesystem::file_type::regular: return file + L" cannot be read";
        case std::filesystem::file_type::none: return file + L" cannot be reached";
        default: return file + L" is not a regular file (a FIFO, a device or a socket)";
        }
    }
    std::wstring text = file + L" cannot be used: " + e.getMessage().toWide();
    // The comparison is case-sensitive: "ROCK.OBJ" matches none of the three endings, so the hint
    // about lower case is added.
    const bool obj = p.ends_with(L".obj"), nbin = p.ends_with(L".nbin");
    if (!obj && !nbin && !p.ends_with(L".nmesh"))
        text += L" (a proxy file is .nmesh, .nbin or .obj, in lower case; any other name is read as .nmesh)";
    return text;
}

// Why a file name the host found no file for gives no mesh: what lies at that name.
std::wstring unresolvedFileProblem(const String& givenName) {
    const std::wstring given = givenName.toWide();
    if (given.empty()) return L"it has no proxy file (its filename is empty)";
    namespace fs = std::filesystem;
    std::vector<fs::path> places {Win::pathFromWide(given)};
    Interface* ip = GetCOREInterface();
    const MCHAR* scene = ip ? ip->GetCurFilePath() : nullptr;
    // A relative name is also tried in the scene's folder: "rocks/a.nmesh" with the scene
    // "/jobs/room.max" adds "/jobs/rocks/a.nmesh". An absolute name or an empty scene path leaves
    // one place.
    if (scene && *scene && places[0].is_relative()) places.push_back(Win::pathFromWide(scene).parent_path() / places[0]);
    const std::wstring file = L"its file '" + given + L"'";
    for (const fs::path& place : places) {
        std::error_code ec;
        const fs::file_type type = fs::status(place, ec).type();
        if (type == fs::file_type::directory) return file + L" is a folder, not a mesh file";
        if (type != fs::file_type::not_found && type != fs::file_type::none)
            return file + L" is not a regular file (a FIFO, a device or a socket)";
    }
    return file + L" does not exist (looked for as given and beside the scene file)";
}

HWND mainWindow() {
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetMAXHWnd() : nullptr;
}

// An inverted box stands for "empty": taking minimum and maximum with a first point yields just
// that point.
void emptyBounds(Pos b[2]) {
    const float inf = std::numeric_limits<float>::infinity();
    b[0] = Pos(inf, inf, inf);
    b[1] = Pos(-inf, -inf, -inf);
}

// The render view of meshes asked for outside any viewport.
class NullView : public View {
public:
    NullView() {
        screenW = 640.f;
        screenH = 480.f;
    }
    // Passes x and y through and drops the depth; there is no projection.
    Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// The unit cube (0, 0, 0)-(1, 1, 1), each side's diagonal an invisible edge.
void buildUnitCube(Mesh& m) {
    m.setNumVerts(8);
    // The bits of the vertex number are its coordinates: 5 is binary 101, so x = 1, y = 0, z = 1.
    // FACES relies on this numbering.
    for (int i = 0; i < 8; ++i) m.setVert(i, static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>(i >> 2));
    // Triangles come in pairs, one pair per side, with the diagonal as the last edge: {0, 2, 3}
    // closes from 3 to 0, {3, 1, 0} from 0 to 3. That is why one flag pattern, third edge hidden,
    // fits all twelve.
    static constexpr int FACES[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                         {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
    m.setNumFaces(12);
    for (int f = 0; f < 12; ++f) {
        m.faces[f].setVerts(FACES[f][0], FACES[f][1], FACES[f][2]);
        m.faces[f].setEdgeVisFlags(1, 1, 0);
    }
    m.buildNormals();
}

// A message box, unless this is a batch render: the render names what it leaves out, and a
// scripted call's caller says why it failed.
void tellUser(const Report& r) {
    Interface* ip = GetCOREInterface();
    if (!(ip && ip->GetQuietMode())) report(r);
}

} // namespace

ClassDescCommon& ProxyTraits::descriptor() { return gProxyCd; }
ClassDescCommon& proxyClassDesc() { return gProxyCd; }

// Returns the previous clock so that a caller can put it back; null restores the default. Times
// already stored in a proxy are not converted.
Proxy::ClockFn Proxy::setClock(ClockFn clock) {
    const ClockFn previous = gClock;
    gClock = clock ? clock : defaultClock;
    return previous;
}

// The base constructor has already built the parameter block, so resetMesh can write the file name
// here. The attempt time starts at creation, so the first automatic retry comes no sooner than one
// interval later.
Proxy::Proxy() {
    emptyBounds(bounds_);
    lastLoadAttempt_ = gClock();
    // Milliseconds between retries: with 3000, an attempt at 50000 is followed by the next at
    // 53000 or later.
    retryInterval_ = WinApi::isDevelopmentEnviro() ? 10000 : 3000;
    buildUnitCube(iconMesh_);
    resetMesh(true);
}

Proxy::~Proxy() = default;

// Takes the lock because GetRenderMesh may be copying the mesh on another thread.
void Proxy::resetMeshCacheOnly() {
    std::lock_guard<std::mutex> lock(meshMutex_);
    cachedMesh_.reset();
}

// Returns the object to the unloaded state. bounds_ keeps its old values, which GetLocalBoundBox
// ignores while loaded_ is false.
void Proxy::resetMesh(bool clearFileName) {
    // This write runs the accessor, and so loadFromFile with an empty name. It therefore comes
    // before the lock, which that call takes itself, and before the lines that wipe the error and
    // info text it leaves. loadFromFile passes false, since true would recurse without end.
    if (clearFileName && pblock) pblock->SetValue(proxyFilename, 0, L"");
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        cachedMesh_.reset();
        loadError_.clear();
    }
    pointCloud_.clear();
    loaded_ = false;
    infoText_ = String("[No object loaded]");
}

bool Proxy::hasCachedMesh() const {
    std::lock_guard<std::mutex> lock(meshMutex_);
    return cachedMesh_ != nullptr;
}

// Copies both corners under one lock, so a caller cannot get the lower corner of one file with the
// upper corner of another.
void Proxy::bounds(Pos out[2]) const {
    std::lock_guard<std::mutex> lock(meshMutex_);
    out[0] = bounds_[0];
    out[1] = bounds_[1];
}

// Reads into a local mesh and stores the result only when reading succeeded. An Exception does not
// leave the method: it ends in the unloaded state with the reason in loadError_, so callers must
// look at loaded_.
void Proxy::loadFromFile(const String& resolvedPath, const String& givenName) {
    resetMesh(false);
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        filePath_ = resolvedPath;
    }
    gProxyPbDesc.InvalidateUI();
    try {
        // An empty path takes the same route as an unreadable file, through the handler below,
        // where givenName is used to say what is wrong.
        if (resolvedPath.toWide().empty()) throw makeFileException(resolvedPath);
        auto mesh = std::make_unique<Mesh>();
        Pos b[2];
        readProxyMesh(*mesh, resolvedPath, b);
        // Counted here because mesh is null once it has been moved into the cache.
        fileFaceCount_ = mesh->getNumFaces();
        fileVertexCount_ = mesh->getNumVerts();
        // Either setting needs the geometry to stay. Without them the mesh is freed when this
        // block ends, and only bounds and counts remain.
        const bool keep = pblock && (pblock->GetInt(proxyCacheInRam, 0) || pblock->GetInt(proxyPrevizType, 0) == PROXY_PREVIZ_FULL_MESH);
        if (keep)
            for (int f = 0; f < mesh->getNumFaces(); ++f) mesh->faces[f].flags |= EDGE_ALL;
        {
            std::lock_guard<std::mutex> lock(meshMutex_);
            bounds_[0] = b[0];
            bounds_[1] = b[1];
            if (keep) cachedMesh_ = std::move(mesh);
            // A file without triangles still counts as loaded, but loadError_ records why it will
            // render nothing.
            if (fileFaceCount_ == 0) loadError_ = L"its file '" + resolvedPath.toWide() + L"' holds no triangles";
        }
        const std::wstring path = resolvedPath.toWide();
        std::wstring text = L"Loaded file ";
        // Breaks the path after every INFO_LINE characters: 60 characters give lines of 28, 28 and
        // 4.
        for (std::size_t i = 0; i < path.size(); i += INFO_LINE) text += path.substr(i, INFO_LINE) + L"\n";
        {
            std::lock_guard<std::mutex> lock(meshMutex_);
            // Forgetting the reported problem lets loadMesh log the same one again if the file
            // breaks after this load.
            toldError_.clear();
        }
        infoText_ = String(text) + "Vertices: " + Str::getFormatted(static_cast<std::uint64_t>(fileVertexCount_)) + ",\nFaces: " +
                    Str::getFormatted(static_cast<std::uint64_t>(fileFaceCount_)) + ".";
        loaded_ = true;
    } catch (const Exception& e) {
        // Must come before loadError_ is assigned, because resetMesh clears it.
        resetMesh(false);
        {
            std::lock_guard<std::mutex> lock(meshMutex_);
            loadError_ = resolvedPath.toWide().empty() ? unresolvedFileProblem(givenName) : proxyFileProblem(resolvedPath, e);
        }
        // A file error shows only in the info text. Other errors also go to tellUser, with the
        // problem noted in toldError_ first so that loadMesh does not log it again.
        if (e.getCode() == Exception::CODE_FILE) {
            infoText_ = String("[MISSING FILE]");
        } else {
            // Told at every load attempt: a reload, a new name, each automatic retry.
            const String text = String("Error while parsing file: ") + resolvedPath + ":\n" + e.getMessage();
            {
                std::lock_guard<std::mutex> lock(meshMutex_);
                toldError_ = loadError_;
            }
            tellUser({Severity::Error, {}, text.toWide(), reasonOf(e), L"Nuvela proxy error", MB_OK});
        }
    }
}

// While nothing is loaded this tries again, at most once per retryInterval_. GetLocalBoundBox and
// PolygonCount come through here, so the limit keeps them from going to the disk on each call.
bool Proxy::isLoaded() {
    const std::int64_t now = gClock();
    if (!loaded_ && now - lastLoadAttempt_ >= retryInterval_ && pblock) {
        // Set before the load starts, so that a call to isLoaded from within it finds the interval
        // not yet over.
        lastLoadAttempt_ = now;
        const MCHAR* name = pblock->GetStr(proxyFilename, 0);
        // Copied because GetStr points into the block, whose string the next line replaces.
        // Writing the unchanged name is what runs the accessor, which resolves the path anew and
        // loads.
        const std::wstring copy = name ? name : L"";
        pblock->SetValue(proxyFilename, 0, copy.c_str());
    }
    return loaded_;
}

// Reads the file again and returns a mesh owned by the caller, or null with the reason in
// loadError_. It neither fills the cache nor touches bounds_; b is for the caller to store and is
// valid only when a mesh comes back. The path is copied first so that the file is read without
// holding the lock.
std::unique_ptr<Mesh> Proxy::loadMesh(Pos b[2]) {
    String path;
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        path = filePath_;
    }
    if (path.toWide().empty()) {
        std::lock_guard<std::mutex> lock(meshMutex_);
        // A reason left by loadFromFile, such as a file that was not found, is more exact and is
        // kept.
        if (loadError_.empty()) loadError_ = L"it has no proxy file (its filename is empty)";
        return nullptr;
    }
    auto mesh = std::make_unique<Mesh>();
    try {
        readProxyMesh(*mesh, path, b);
    } catch (const Exception& e) {
        // Every evaluation (bounding box, display, each render key) lands here. What the load's
        // box told is not repeated (the render's skip report names the node); a file that
        // changed since is logged once with the reader's words.
        DEBUG_PRINT(String("Error loading proxy: ") + path);
        const std::wstring problem = proxyFileProblem(path, e);
        bool told = false;
        {
            std::lock_guard<std::mutex> lock(meshMutex_);
            loadError_ = problem;
            told = problem == toldError_;
        }
        if (!told)
            report({Severity::Error, "Proxy load " + path.toNarrow(), L"Error loading proxy: " + path.toWide(), describe(e), nullptr, 0});
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(meshMutex_);
    // Success also clears the reason of an earlier failure.
    loadError_ = mesh->getNumFaces() == 0 ? L"its file '" + path.toWide() + L"' holds no triangles" : std::wstring();
    return mesh;
}

// Hands the caller a mesh of its own, with needDelete TRUE; it stays FALSE only with a null
// result. The cached mesh is copied under the lock, so dropping the cache later does not affect a
// mesh already handed out.
Mesh* Proxy::GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
    needDelete = FALSE;
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        if (cachedMesh_) {
            DEBUG_PRINT(String("PROXY: Returning cached"));
            needDelete = TRUE;
            return new Mesh(*cachedMesh_);
        }
    }
    const std::int64_t start = Win::clockMs();
    Pos b[2];
    // Without a cache each call reads the file, and the mesh is not kept for the next one.
    std::unique_ptr<Mesh> mesh = loadMesh(b);
    DEBUG_PRINT(String("PROXY: loading from HDD. Elapsed: ") + Str::fromUnsigned(static_cast<std::uint64_t>(Win::clockMs() - start)) +
                "ms.");
    if (!mesh) return nullptr;
    {
        // The file may have changed since loadFromFile, so the box follows what was just read.
        std::lock_guard<std::mutex> lock(meshMutex_);
        bounds_[0] = b[0];
        bounds_[1] = b[1];
    }
    needDelete = TRUE;
    return mesh.release();
}

// Takes vertices from the cached mesh, or from one read for this purpose and freed on return. When
// neither is available the cloud stays empty.
void Proxy::buildPointCloud() {
    pointCloud_.clear();
    std::unique_ptr<Mesh> own;
    Mesh* mesh = nullptr;
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        mesh = cachedMesh_.get();
    }
    if (!mesh) {
        Pos b[2];
        own = loadMesh(b);
        if (own) {
            std::lock_guard<std::mutex> lock(meshMutex_);
            bounds_[0] = b[0];
            bounds_[1] = b[1];
        }
        mesh = own.get();
    }
    if (!mesh) return;
    // The lower bound keeps the division below finite: 0 percent gives a step of 1000000, which
    // leaves vertex 0 alone in a smaller mesh.
    const float fraction = std::max(pblock ? pblock->GetFloat(proxyDisplayVertexFraction, 0) * 0.01f : 0.01f, 0.000001f);
    // The share becomes a stride, cut to a whole number: 1 percent gives 100, 25 gives 4 (vertices
    // 0, 4 and 8 of ten), and 75 gives 1, which is all of them.
    const int step = std::max(1, static_cast<int>(1.f / fraction));
    for (int i = 0; i < mesh->getNumVerts(); i += step) pointCloud_.push_back(mesh->verts[i]);
}

// Keeps the source's transform and material until a node of the proxy is known; the first
// bounding-box call that brings a node applies them.
void Proxy::setPendingPlacement(const Matrix3& tm, Mtl* mtl) {
    pendingTm_ = tm;
    pendingMtl_ = mtl;
    pendingPlacement_ = true;
}

void Proxy::applyPendingPlacement(INode* node) {
    if (!pendingPlacement_ || !node) return;
    // Cleared before the node is touched, so that a bounding-box call made from inside the next
    // calls finds nothing pending.
    pendingPlacement_ = false;
    Interface* ip = GetCOREInterface();
    node->SetNodeTM(ip ? ip->GetTime() : 0, pendingTm_);
    node->SetMtl(pendingMtl_);
}

// A flat box standing on z = 0: size 2 gives (-2, -2, 0) to (2, 2, 0.4).
Box3 Proxy::iconBox(TimeValue t) {
    const float s = pblock ? pblock->GetFloat(proxyDisplayIconSize, t) : 1.f;
    return Box3(Point3(-s, -s, 0.f), Point3(s, s, 0.2f * s));
}

// More than a query: it may move the node to a pending placement and, through isLoaded, read the
// file again.
void Proxy::GetLocalBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    applyPendingPlacement(node);
    if (isLoaded()) {
        Pos b[2];
        bounds(b);
        box = Box3(Point3(b[0].x, b[0].y, b[0].z), Point3(b[1].x, b[1].y, b[1].z));
    } else {
        box = iconBox(t);
    }
}

void Proxy::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) {
    GetLocalBoundBox(t, node, vpt, box);
    // The product encloses the transformed corners, so for a rotated node the world box can be
    // larger than the object.
    if (node) box = box * node->GetObjectTM(t);
}

void Proxy::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
    // With a null node a pending placement cannot be applied and goes on waiting.
    GetLocalBoundBox(t, nullptr, nullptr, box);
    if (tm) box = box * *tm;
}

// Counts what the chosen preview shows, not what will render. The starting values, 0 faces and 8
// vertices, are those of the wire box; they also stand for a full mesh that is not cached.
BOOL Proxy::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    numFaces = 0;
    numVerts = 8;
    if (!isLoaded()) return TRUE;
    switch (pblock->GetInt(proxyPrevizType, t)) {
    case PROXY_PREVIZ_SOLID_BOX: numFaces = 12; break;
    case PROXY_PREVIZ_POINT_CLOUD: numVerts = static_cast<int>(pointCloud_.size()); break;
    case PROXY_PREVIZ_FULL_MESH: {
        std::lock_guard<std::mutex> lock(meshMutex_);
        if (cachedMesh_) {
            numFaces = cachedMesh_->getNumFaces();
            numVerts = cachedMesh_->getNumVerts();
        }
        break;
    }
    default: break;
    }
    return TRUE;
}

::Object* Proxy::ConvertToType(TimeValue, Class_ID id) {
    if (id != triObjectClassID) return nullptr;
    TriObject* tri = CreateNewTriObject();
    if (!tri) return nullptr;
    {
        // This scope ends before loadMesh is called, because loadMesh locks the same mutex.
        std::lock_guard<std::mutex> lock(meshMutex_);
        if (cachedMesh_) {
            tri->mesh = *cachedMesh_;
            return tri;
        }
    }
    Pos b[2];
    // If the read fails the new object is still returned, with an empty mesh, and loadError_ holds
    // the reason.
    if (std::unique_ptr<Mesh> mesh = loadMesh(b)) tri->mesh = *mesh;
    return tri;
}

// The base clone copies the parameter block, but bounds, counts, cache and info text lie outside
// it. Writing the name on the copy runs the accessor there, so the copy loads the file for itself.
// A placement waiting on the original is not handed on.
RefTargetHandle Proxy::Clone(RemapDir& remap) {
    auto* copy = static_cast<Proxy*>(PluginTemplate<ProxyTraits>::Clone(remap));
    if (copy && copy->pblock && pblock) {
        copy->pendingPlacement_ = false;
        const MCHAR* name = pblock->GetStr(proxyFilename, 0);
        const std::wstring own = name ? name : L"";
        copy->pblock->SetValue(proxyFilename, 0, own.c_str());
    }
    return copy;
}

// The post-load step is registered even when the base load fails, and the base result is returned
// unchanged.
IOResult Proxy::Load(ILoad* iload) {
    pendingPlacement_ = false;
    const IOResult result = PluginTemplate<ProxyTraits>::Load(iload);
    // Once the scene is complete the file is read (unless the block's load calls did it).
    iload->AddPostLoadFunction([this]() {
        if (loaded_ || !pblock) return;
        const MCHAR* name = pblock->GetStr(proxyFilename, 0);
        loadFromFile(resolveAssetPath(name), String(name ? name : L""));
    });
    return result;
}

void Proxy::Reset() {
    PluginTemplate<ProxyTraits>::Reset();
    pendingPlacement_ = false;
}

String Proxy::auxiliaryFile() {
    const MCHAR* name = pblock ? pblock->GetStr(proxyFilename, 0) : nullptr;
    return String(name ? name : L"");
}

void Proxy::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    // With this flag an object already marked A_WORK1 is skipped, the base class's part included.
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
    if (flags & FILE_ENUM_RENDER) {
        const std::wstring name = auxiliaryFile().toWide();
        // The name as given is recorded, not the resolved path. With FILE_ENUM_MISSING_ONLY it is
        // recorded only when resolving finds nothing.
        if (!name.empty() && (!(flags & FILE_ENUM_MISSING_ONLY) || resolveAssetPath(name.c_str()).toWide().empty()))
            callback.RecordAsset(name.c_str());
    }
    GeomObject::EnumAuxFiles(callback, flags);
}

// Writes the source node's mesh to path and points the proxy at it. False is a refusal, with the
// reason in why if given; true means the file was written, since a failed load afterwards is kept
// in the proxy's own state. A refusal before the write leaves the proxy unchanged.
bool createProxyFromNode(Proxy* proxy, const String& path, INode* source, bool askOverwrite, std::wstring* why) {
    auto refuse = [why](const std::wstring& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!proxy || !source) return refuse(L"no proxy or no source node");
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip ? ip->GetTime() : 0;
    bool deleteTri = false;
    TriObject* tri = getTriObjectFromNode(source, deleteTri, t);
    if (!tri) {
        tellUser({Severity::Error, {}, L"'Proxy can only by created from a geometric object convertable to triangles.", {}, L"Nuvela Error", MB_OK});
        return refuse(L"the source node's object cannot be converted to triangles");
    }
    NullView view;
    BOOL needDelete = FALSE;
    Mesh* rendered = tri->GetRenderMesh(t, source, view, needDelete);
    // Copied because the rendered mesh may belong to tri, which is deleted below when deleteTri is
    // set. For the same reason the rendered mesh is released before tri.
    Mesh copy = rendered ? *rendered : Mesh();
    if (needDelete && rendered) rendered->DeleteThis();
    if (deleteTri) tri->DeleteThis();
    if (copy.getNumFaces() == 0) {
        const MCHAR* name = source->GetName();
        const std::wstring text = L"The node '" + std::wstring(name ? name : L"") +
                                  L"' has no triangles to render: a proxy of it would render nothing, no file is written";
        tellUser({Severity::Error, {}, text, {}, L"Nuvela Error", MB_OK});
        return refuse(L"the source node '" + std::wstring(name ? name : L"") + L"' has no triangles");
    }

    std::error_code ec;
    const std::filesystem::path target = Win::pathFromWide(path.toWide());
    const auto kind = std::filesystem::status(target, ec).type();
    // If the status query itself fails, ec is set, this check is passed over and the outcome is
    // left to the write.
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular && !ec) {
        // Only a file is replaced (after asking): a folder, pipe or device of that name stays.
        const std::wstring what = kind == std::filesystem::file_type::directory ? L"a folder" : L"not a regular file (a pipe, device or socket)";
        tellUser({Severity::Error, {}, L"Cannot save to file specified", path.toWide() + L" is " + what, L"Error", MB_OK});
        return refuse(path.toWide() + L" is " + what);
    }
    if (askOverwrite && kind == std::filesystem::file_type::regular) {
        const String question = String("The file ") + path + " exists already. Replace it?";
        // MB_DEFBUTTON2 makes No the default, so pressing Enter keeps the existing file.
        if (MessageBox(mainWindow(), question.toWide().c_str(), L"Nuvela proxy", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
            return refuse(L"the user kept the existing file");
    }
    try {
        writeProxyMesh(path, copy);
    } catch (const Exception& e) {
        // After a failed write the proxy ends up empty, its former file name included.
        proxy->resetMesh(true);
        tellUser({Severity::Error, {}, L"Cannot save to file specified", describe(e), L"Error", MB_OK});
        return refuse(describe(e));
    }
    proxy->setPendingPlacement(source->GetObjectTM(t), source->GetMtl());
    // Setting the name loads the new file through the accessor; the placement stored above waits
    // for a node.
    if (IParamBlock2* pb = proxy->GetParamBlock(0)) pb->SetValue(proxyFilename, t, path.toWide().c_str());
    return true;
}


// ---- Script interface ----------------------------------------------------------------------

namespace {

enum : StringResID {
    IDS_PROXY_FP = 6470,
    IDS_FROM_SCENE = 6472,
    IDS_FP_FILENAME = 6142,
    IDS_FP_NODE = 6144,
    IDS_FP_PROXY = 6146,
};

// ProxyFp.fromScene <proxy node> <source node> <file>: writes the file (an existing one is
// replaced without asking) and answers nothing; a script error (the host's out-of-range error)
// names what is missing, and a file that was not written.
class ProxyFpImp : public FPStaticInterface {
public:
    // _dispatch_fn depends on this entry: function 0 with three arguments in this order.
    ProxyFpImp() : FPStaticInterface(PROXY_FP_INTERFACE, L"ProxyFp", IDS_PROXY_FP, &gProxyCd, 0) {
        AppendFunction(0, L"fromScene", IDS_FROM_SCENE, TYPE_VOID,
                       {{L"proxy", IDS_FP_PROXY, TYPE_INODE}, {L"node", IDS_FP_NODE, TYPE_INODE}, {L"filename", IDS_FP_FILENAME, TYPE_FILENAME}});
    }

protected:
    // The type tag of each argument is checked before its value is used, and bad arguments leave
    // as std::out_of_range rather than as a status.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        if (fid != 0) return FPS_NO_SUCH_FUNCTION;
        if (!p || p->params.Count() != 3) throw std::out_of_range("takes a proxy node, a source node and a file name");
        const FPValue& proxyArg = p->params[0];
        const FPValue& nodeArg = p->params[1];
        const FPValue& fileArg = p->params[2];
        INode* proxyNode = proxyArg.type == TYPE_INODE ? proxyArg.n : nullptr;
        // The node's object reference must itself be the Proxy. With a modifier on the node the
        // reference is a derived object, and the cast gives null.
        auto* proxy = proxyNode ? dynamic_cast<Proxy*>(proxyNode->GetObjectRef()) : nullptr;
        if (!proxy) throw std::out_of_range("the first argument is not a node holding a Nuvela proxy");
        INode* source = nodeArg.type == TYPE_INODE ? nodeArg.n : nullptr;
        if (!source) throw std::out_of_range("the source node is undefined");
        const bool text = fileArg.type == TYPE_FILENAME || fileArg.type == TYPE_STRING;
        if (!text || !fileArg.s || !*fileArg.s) throw std::out_of_range("the file name is empty");
        std::wstring why;
        if (!createProxyFromNode(proxy, String(std::wstring(fileArg.s)), source, false, &why))
            throw std::out_of_range("no proxy file was written to " + String(std::wstring(fileArg.s)).toNarrow() + ": " +
                                    String(why).toNarrow());
        // The proxy's node is known here: it takes the source's place now, not at a later
        // redraw that a command-line render never makes.
        proxy->applyPendingPlacement(proxyNode);
        result.Reset();
        return FPS_OK;
    }
};

ProxyFpImp gProxyFp;

// The save dialog of "From scene": the chosen path and filter, empty and -1 when cancelled.
String askMeshSavePath(HWND owner, int* filterIndex) {
    FileDialogChoice dialog;
    dialog.owner = owner;
    dialog.filters = {{L"Nuvela Binary Mesh (*.nmesh)", L"*.nmesh"},
                      {L"Old Nuvela Binary File (*.nbin)", L"*.nbin"},
                      {L"Wavefront OBJ file (*.obj)", L"*.obj"}};
    const std::wstring path = GetSaveFileName(dialog);
    if (filterIndex) *filterIndex = path.empty() ? -1 : dialog.filterIndex;
    return String(path);
}

// The pick list of "From scene": the nodes whose object converts to a triangle mesh, but the
// proxy's own.
class FromScenePick : public HitByNameDlgCallback {
public:
    explicit FromScenePick(Proxy* proxy) : proxy_(proxy) {}
    const MCHAR* dialogTitle() override { return L"Pick object to create the proxy from"; }
    const MCHAR* buttonText() override { return L"Pick"; }
    BOOL singleSelect() override { return TRUE; }
    BOOL useFilter() override { return TRUE; }
    int filter(INode* node) override {
        const TimeValue t = GetCOREInterface() ? GetCOREInterface()->GetTime() : 0;
        // Compares objects, not nodes, so each instance of this proxy is left out of the list.
        if (!node || node->GetObjectRef() == proxy_) return FALSE;
        ::Object* obj = node->EvalWorldState(t, TRUE).obj;
        return obj && obj->CanConvertToType(triObjectClassID);
    }

private:
    Proxy* proxy_;
};

// "From scene": pick the source, choose the file, write it and load it.
void fromSceneCommand(Proxy* proxy) {
    FromScenePick pick(proxy);
    if (!DoHitByNameDialog(&pick)) return;
    // The pick is read back from the selected nodes, of which the first is used.
    const std::vector<INode*> selected = host::selectedNodes();
    if (selected.empty()) return; // the dialog was confirmed with nothing picked
    int filter = -1;
    const String path = askMeshSavePath(mainWindow(), &filter);
    if (path.toWide().empty()) return;
    createProxyFromNode(proxy, withProxyExtension(path, filter), selected.front());
}

void browseForFile(Proxy* proxy) {
    IParamBlock2* pb = proxy->GetParamBlock(0);
    const ParamDef* def = gProxyPbDesc.FindParamDef(proxyFilename);
    FileDialogChoice dialog;
    dialog.caption = L"Open proxy file";
    dialog.owner = mainWindow();
    // The filters come from the parameter's FileTypes text, so the block's definition is the one
    // place to change them.
    dialog.filters = parseFileTypes(def ? std::wstring(def->file_types) : std::wstring());
    const MCHAR* current = pb->GetStr(proxyFilename, 0);
    dialog.initialName = current ? current : L"";
    const std::wstring path = GetOpenFileName(dialog);
    // A cancelled dialog leaves the name alone; otherwise this write loads the file through the
    // accessor.
    if (!path.empty()) pb->SetValue(proxyFilename, GetCOREInterface() ? GetCOREInterface()->GetTime() : 0, path.c_str());
}

} // namespace

// One static dialog object serves whichever proxy is being edited, so the owner is looked up
// through the map at each message and not stored.
Proxy* ProxyDlgProc::proxyOf(IParamMap2* map) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    return pb ? dynamic_cast<Proxy*>(pb->GetOwner()) : nullptr;
}

INT_PTR ProxyDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        fromScene_ = GetICustButton(GetDlgItem(hWnd, PROXY_FROM_SCENE_BUTTON));
        reload_ = GetICustButton(GetDlgItem(hWnd, PROXY_RELOAD_BUTTON));
        return TRUE;
    case WM_DESTROY:
        if (fromScene_) ReleaseICustButton(fromScene_);
        if (reload_) ReleaseICustButton(reload_);
        fromScene_ = reload_ = nullptr;
        return FALSE;
    case WM_PAINT:
        // Fetched at each paint because loads also happen outside the dialog. FALSE lets normal
        // painting go on.
        if (Proxy* proxy = proxyOf(map)) SetDlgItemText(hWnd, PROXY_INFO_TEXT, proxy->infoText().toWide().c_str());
        return FALSE;
    case WM_COMMAND: {
        Proxy* proxy = proxyOf(map);
        if (!proxy) return FALSE;
        try {
            switch (LOWORD(wParam)) {
            case PROXY_FROM_SCENE_BUTTON: fromSceneCommand(proxy); break;
            case PROXY_FROM_FILE_BUTTON: browseForFile(proxy); break;
            case PROXY_RELOAD_BUTTON: {
                const MCHAR* name = map->GetParamBlock()->GetStr(proxyFilename, 0);
                // Loads directly, without writing the parameter. The name is resolved again, so a
                // file that has appeared since the last attempt can be found.
                proxy->loadFromFile(resolveAssetPath(name), String(name ? name : L""));
                break;
            }
            default: return FALSE;
            }
        } catch (const Exception& e) {
            // Reported here so that the exception does not travel out through the window
            // procedure.
            reportCaught("Proxy", e);
        }
        // Causes a repaint, whose WM_PAINT case brings in the new info text.
        InvalidateRect(hWnd, nullptr, TRUE);
        return TRUE;
    }
    default: return FALSE;
    }
}

// The control ids must match those given to AddParam and tested in DlgProc, among them the literal
// 5512 of the preview type's combo box; otherwise a control loses its parameter or its handler.
void registerProxyDialogs(HINSTANCE module) {
    using host::ControlKind;
    registerRollouts(module, gProxyPbDesc, L"Proxy paramblock",
                     {{0,
                       {107,
                        155,
                        {control(PROXY_FROM_SCENE_BUTTON, ControlKind::CustButton, L"From scene"),
                         beside(control(PROXY_FROM_FILE_BUTTON, ControlKind::CustButton, L"From file")),
                         text(L"[no file loaded]", PROXY_INFO_TEXT, 5), caption(PROXY_CACHE_CHECK, L"Cache in RAM"),
                         group(L"Viewport visualization"), labelAbove(field(L"Method", 5512)),
                         labelAbove(field(L"Point cloud displayed [%]", PROXY_FRACTION_EDIT)),
                         endGroup(), control(PROXY_RELOAD_BUTTON, ControlKind::CustButton, L"Reload from disk")}}}});
}

} // namespace Nuvela
