#include "Proxy/Proxy.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Proxy/ProxyFormats.h"
#include "UtilFunctions.h"
#include "misc/Debug.h"
#include "misc/Exception.h"
#include "misc/WinApi.h"
#include "scene/primitives/Box.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

constexpr int PROXY_DIALOG = 5930;
constexpr int INFO_LINE = 28;

std::int64_t defaultClock() { return Win::clockMs(); }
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

class ProxyPBAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        auto* proxy = dynamic_cast<Proxy*>(owner);
        if (!proxy) return;
        IParamBlock2* pb = proxy->GetParamBlock(0);
        switch (id) {
        case proxyFilename: proxy->loadFromFile(resolveAssetPath(v.s)); break;
        case proxyCacheInRam:
            if (!v.i) proxy->resetMeshCacheOnly();
            break;
        case proxyPrevizType:
            if (v.i == PROXY_PREVIZ_FULL_MESH && pb && !pb->GetInt(proxyCacheInRam, 0)) pb->SetValue(proxyCacheInRam, 0, 1);
            break;
        case proxyDisplayVertexFraction:
            if (pb && pb->GetInt(proxyPrevizType, 0) == PROXY_PREVIZ_POINT_CLOUD) proxy->buildPointCloud();
            break;
        default: break;
        }
    }
};

ProxyPBAccessor gProxyAccessor;

ParamBlockDesc2 gProxyPbDesc(0, L"NuvelaProxyPb", 0, &gProxyCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_CALLSETS_ON_LOAD, 0, 0);

const bool gProxyPbBuilt = [] {
    ParamBlockDesc2& pb = gProxyPbDesc;
    pb.AddRollout(0, PROXY_DIALOG, L"Nuvela Proxy");
    pb.AddParam(proxyFilename, L"filename", TYPE_FILENAME, P_ANIMATABLE, 0)
        .Default(L"")
        .FileOpenButton(5516)
        .FileTypes(L"All formats (*.obj, *.nbin, *.nmesh)|*.obj;*.nbin;*.nmesh|")
        .Tooltip(L"Loads an existing proxy object from a file")
        .Accessor(&gProxyAccessor)
        .LocalName(L"Filename");
    pb.AddParam(proxyCacheInRam, L"cacheInRam", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true)
        .CheckBox(5506)
        .Tooltip(L"Do not flush the model from RAM between renders. Increases scene parsing speed and memory consumption when "
                 L"enabled.")
        .Accessor(&gProxyAccessor)
        .LocalName(L"Cache in RAM");
    pb.AddParam(proxyPrevizType, L"previzType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(PROXY_PREVIZ_WIRE_BOX)
        .Range(0, 3)
        .IntComboText(5512, {L"Solid bounding box", L"Wire bounding box", L"Point cloud", L"Full mesh"}, {0, 1, 2, 3})
        .Accessor(&gProxyAccessor)
        .LocalName(L"Proxy previz type");
    pb.AddParam(proxyDisplayVertexFraction, L"displayVertexFraction", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.0, 100.0)
        .Spinner(EDITTYPE_FLOAT, 5508, 5510)
        .Accessor(&gProxyAccessor)
        .LocalName(L"Pointcloud fraction");
    pb.AddParam(proxyDisplayIconSize, L"displayIconSize", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f)
        .Range(0.001, std::numeric_limits<float>::max())
        .LocalName(L"Icon Size");
    return true;
}();

// A host callback must not throw into the host: an internal failure is shown once.
void reportOnce(const Exception& e) {
    static bool reported = false;
    if (reported) return;
    reported = true;
    Interface* ip = GetCOREInterface();
    MessageBox(ip ? ip->GetMAXHWnd() : nullptr, e.getMessage().toWide().c_str(), L"Nuvela exception", MB_OK);
}

HWND mainWindow() {
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetMAXHWnd() : nullptr;
}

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
    Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// The unit cube (0, 0, 0)-(1, 1, 1), each side's diagonal an invisible edge.
void buildUnitCube(Mesh& m) {
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i) m.setVert(i, static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>(i >> 2));
    static constexpr int FACES[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                         {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
    m.setNumFaces(12);
    for (int f = 0; f < 12; ++f) {
        m.faces[f].setVerts(FACES[f][0], FACES[f][1], FACES[f][2]);
        m.faces[f].setEdgeVisFlags(1, 1, 0);
    }
    m.buildNormals();
}

// Draws the visible edges of a mesh (the recording window draws no shaded meshes).
void drawMeshEdges(GraphicsWindow* gw, Mesh& m) {
    for (int f = 0; f < m.getNumFaces(); ++f) {
        const Face& face = m.faces[f];
        const Point3 corners[3] = {m.verts[face.v[0]], m.verts[face.v[1]], m.verts[face.v[2]]};
        const int edges[3] = {face.getEdgeVis(0), face.getEdgeVis(1), face.getEdgeVis(2)};
        gw->polyline(3, corners, nullptr, TRUE, edges);
    }
}

Point3 lineColour(INode* node) {
    if (!node) return Point3(1.f, 1.f, 1.f);
    if (node->Selected()) return Point3(1.f, 1.f, 1.f);
    if (node->IsFrozen()) return Point3(0.5f, 0.5f, 0.5f);
    const DWORD wire = node->GetWireColor();
    return Point3(GetRValue(wire) / 255.f, GetGValue(wire) / 255.f, GetBValue(wire) / 255.f);
}

} // namespace

ClassDescCommon& ProxyTraits::descriptor() { return gProxyCd; }
ClassDescCommon& proxyClassDesc() { return gProxyCd; }

Proxy::ClockFn Proxy::setClock(ClockFn clock) {
    const ClockFn previous = gClock;
    gClock = clock ? clock : defaultClock;
    return previous;
}

Proxy::Proxy() {
    emptyBounds(bounds_);
    lastLoadAttempt_ = gClock();
    retryInterval_ = WinApi::isDevelopmentEnviro() ? 10000 : 3000;
    buildUnitCube(iconMesh_);
    resetMesh(true);
}

Proxy::~Proxy() = default;

void Proxy::resetMeshCacheOnly() {
    std::lock_guard<std::mutex> lock(meshMutex_);
    cachedMesh_.reset();
}

void Proxy::resetMesh(bool clearFileName) {
    if (clearFileName && pblock) pblock->SetValue(proxyFilename, 0, L"");
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        cachedMesh_.reset();
    }
    pointCloud_.clear();
    loaded_ = false;
    infoText_ = String("[No object loaded]");
}

bool Proxy::hasCachedMesh() const {
    std::lock_guard<std::mutex> lock(meshMutex_);
    return cachedMesh_ != nullptr;
}

void Proxy::bounds(Pos out[2]) const {
    std::lock_guard<std::mutex> lock(meshMutex_);
    out[0] = bounds_[0];
    out[1] = bounds_[1];
}

void Proxy::loadFromFile(const String& resolvedPath) {
    resetMesh(false);
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        filePath_ = resolvedPath;
    }
    gProxyPbDesc.InvalidateUI();
    try {
        if (resolvedPath.toWide().empty()) throw makeFileException(resolvedPath);
        auto mesh = std::make_unique<Mesh>();
        Pos b[2];
        readProxyMesh(*mesh, resolvedPath, b);
        fileFaceCount_ = mesh->getNumFaces();
        fileVertexCount_ = mesh->getNumVerts();
        const bool keep = pblock && (pblock->GetInt(proxyCacheInRam, 0) || pblock->GetInt(proxyPrevizType, 0) == PROXY_PREVIZ_FULL_MESH);
        if (keep)
            for (int f = 0; f < mesh->getNumFaces(); ++f) mesh->faces[f].flags |= EDGE_ALL;
        {
            std::lock_guard<std::mutex> lock(meshMutex_);
            bounds_[0] = b[0];
            bounds_[1] = b[1];
            if (keep) cachedMesh_ = std::move(mesh);
        }
        const std::wstring path = resolvedPath.toWide();
        std::wstring text = L"Loaded file ";
        for (std::size_t i = 0; i < path.size(); i += INFO_LINE) text += path.substr(i, INFO_LINE) + L"\n";
        infoText_ = String(text) + "Vertices: " + Str::getFormatted(static_cast<std::uint64_t>(fileVertexCount_)) + ",\nFaces: " +
                    Str::getFormatted(static_cast<std::uint64_t>(fileFaceCount_)) + ".";
        loaded_ = true;
    } catch (const Exception& e) {
        resetMesh(false);
        if (e.getCode() == Exception::CODE_FILE) {
            infoText_ = String("[MISSING FILE]");
        } else {
            const String text = String("Error while parsing file: ") + resolvedPath + ":\n" + e.getMessage();
            MessageBox(mainWindow(), text.toWide().c_str(), L"Nuvela proxy error", MB_OK);
        }
    }
}

bool Proxy::isLoaded() {
    const std::int64_t now = gClock();
    if (!loaded_ && now - lastLoadAttempt_ >= retryInterval_ && pblock) {
        lastLoadAttempt_ = now;
        const MCHAR* name = pblock->GetStr(proxyFilename, 0);
        const std::wstring copy = name ? name : L"";
        pblock->SetValue(proxyFilename, 0, copy.c_str());
    }
    return loaded_;
}

std::unique_ptr<Mesh> Proxy::loadMesh(Pos b[2]) {
    String path;
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        path = filePath_;
    }
    if (path.toWide().empty()) return nullptr;
    auto mesh = std::make_unique<Mesh>();
    try {
        readProxyMesh(*mesh, path, b);
    } catch (const Exception&) {
        DEBUG_PRINT(String("Error loading proxy: ") + path);
        return nullptr;
    }
    return mesh;
}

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
    std::unique_ptr<Mesh> mesh = loadMesh(b);
    DEBUG_PRINT(String("PROXY: loading from HDD. Elapsed: ") + Str::fromUnsigned(static_cast<std::uint64_t>(Win::clockMs() - start)) +
                "ms.");
    if (!mesh) return nullptr;
    {
        std::lock_guard<std::mutex> lock(meshMutex_);
        bounds_[0] = b[0];
        bounds_[1] = b[1];
    }
    needDelete = TRUE;
    return mesh.release();
}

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
    const float fraction = std::max(pblock ? pblock->GetFloat(proxyDisplayVertexFraction, 0) * 0.01f : 0.01f, 0.000001f);
    const int step = std::max(1, static_cast<int>(1.f / fraction));
    for (int i = 0; i < mesh->getNumVerts(); i += step) pointCloud_.push_back(mesh->verts[i]);
}

void Proxy::setPendingPlacement(const Matrix3& tm, Mtl* mtl) {
    pendingTm_ = tm;
    pendingMtl_ = mtl;
    pendingPlacement_ = true;
}

void Proxy::applyPendingPlacement(INode* node) {
    if (!pendingPlacement_ || !node) return;
    pendingPlacement_ = false;
    Interface* ip = GetCOREInterface();
    node->SetNodeTM(ip ? ip->GetTime() : 0, pendingTm_);
    node->SetMtl(pendingMtl_);
}

Box3 Proxy::iconBox(TimeValue t) {
    const float s = pblock ? pblock->GetFloat(proxyDisplayIconSize, t) : 1.f;
    return Box3(Point3(-s, -s, 0.f), Point3(s, s, 0.2f * s));
}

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

void Proxy::drawIcon(GraphicsWindow* gw, float s) {
    const Point3 square[4] = {{s, s, 0.f}, {-s, s, 0.f}, {-s, -s, 0.f}, {s, -s, 0.f}};
    gw->polyline(4, square, nullptr, TRUE, nullptr);
    const float d = 0.8f * s;
    const Point3 a[2] = {{d, d, 0.f}, {-d, -d, 0.f}};
    const Point3 b[2] = {{d, -d, 0.f}, {-d, d, 0.f}};
    gw->polyline(2, a, nullptr, FALSE, nullptr);
    gw->polyline(2, b, nullptr, FALSE, nullptr);
}

int Proxy::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    applyPendingPlacement(node);
    if (!gw) return 0;
    try {
        const Matrix3 objectTm = node ? node->GetObjectTM(t) : Matrix3();
        gw->setTransform(objectTm);
        gw->setColor(LINE_COLOR, lineColour(node));
        if (!isLoaded()) {
            drawIcon(gw, pblock ? pblock->GetFloat(proxyDisplayIconSize, GetCOREInterface() ? GetCOREInterface()->GetTime() : t) : 1.f);
            return 0;
        }
        Pos b[2];
        bounds(b);
        switch (pblock->GetInt(proxyPrevizType, t)) {
        case PROXY_PREVIZ_SOLID_BOX: {
            Matrix3 boxTm;
            boxTm.SetRow(0, Point3(b[1].x - b[0].x, 0.f, 0.f));
            boxTm.SetRow(1, Point3(0.f, b[1].y - b[0].y, 0.f));
            boxTm.SetRow(2, Point3(0.f, 0.f, b[1].z - b[0].z));
            boxTm.SetRow(3, Point3(b[0].x, b[0].y, b[0].z));
            gw->setTransform(boxTm * objectTm);
            drawMeshEdges(gw, iconMesh_);
            break;
        }
        case PROXY_PREVIZ_WIRE_BOX: drawWireBox(gw, Box {b[0], b[1]}); break;
        case PROXY_PREVIZ_POINT_CLOUD:
            if (pointCloud_.empty()) buildPointCloud();
            gw->startMarkers();
            for (const Point3& p : pointCloud_) gw->marker(&p, SM_DOT_MRKR);
            gw->endMarkers();
            break;
        case PROXY_PREVIZ_FULL_MESH: {
            if (!hasCachedMesh()) {
                Pos nb[2];
                std::unique_ptr<Mesh> mesh = loadMesh(nb);
                std::lock_guard<std::mutex> lock(meshMutex_);
                if (mesh) {
                    bounds_[0] = nb[0];
                    bounds_[1] = nb[1];
                }
                cachedMesh_ = std::move(mesh);
            }
            // The main thread is the only writer of the cached mesh: reading it here is safe.
            if (Mesh* m = cachedMesh_.get()) drawMeshEdges(gw, *m);
            break;
        }
        default: throw makeStopException("Proxy/Proxy", 186);
        }
    } catch (const Exception& e) {
        reportOnce(e);
    }
    return 0;
}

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
        std::lock_guard<std::mutex> lock(meshMutex_);
        if (cachedMesh_) {
            tri->mesh = *cachedMesh_;
            return tri;
        }
    }
    Pos b[2];
    if (std::unique_ptr<Mesh> mesh = loadMesh(b)) tri->mesh = *mesh;
    return tri;
}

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

IOResult Proxy::Load(ILoad* iload) {
    pendingPlacement_ = false;
    const IOResult result = PluginTemplate<ProxyTraits>::Load(iload);
    // Once the scene is complete the file is read (unless the block's load calls did it).
    iload->AddPostLoadFunction([this]() {
        if (loaded_ || !pblock) return;
        const MCHAR* name = pblock->GetStr(proxyFilename, 0);
        loadFromFile(resolveAssetPath(name));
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
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
    if (flags & FILE_ENUM_RENDER) {
        const std::wstring name = auxiliaryFile().toWide();
        if (!name.empty() && (!(flags & FILE_ENUM_MISSING_ONLY) || resolveAssetPath(name.c_str()).toWide().empty()))
            callback.RecordAsset(name.c_str());
    }
    GeomObject::EnumAuxFiles(callback, flags);
}

String resolveAssetPath(const MCHAR* fileName) {
    if (!fileName || !*fileName) return String();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path name(fileName);
    if (fs::is_regular_file(name, ec)) return String(fs::absolute(name, ec).wstring());
    Interface* ip = GetCOREInterface();
    const MCHAR* scene = ip ? ip->GetCurFilePath() : nullptr;
    if (scene && *scene && name.is_relative()) {
        const fs::path beside = fs::path(scene).parent_path() / name;
        if (fs::is_regular_file(beside, ec)) return String(beside.wstring());
    }
    return String();
}

String withProxyExtension(const String& path, int filterIndex) {
    static constexpr const wchar_t* EXTENSIONS[] = {L".nmesh", L".nbin", L".obj"};
    if (filterIndex < 0 || filterIndex > 2) throw makeStopException("Proxy/ProxyPbDesc", 143);
    const std::wstring p = path.toWide();
    const std::wstring ext = EXTENSIONS[filterIndex];
    if (p.size() >= ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0) return path;
    return String(p + ext);
}

bool createProxyFromNode(Proxy* proxy, const String& path, INode* source, bool askOverwrite) {
    if (!proxy || !source) return false;
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip ? ip->GetTime() : 0;
    bool deleteTri = false;
    TriObject* tri = getTriObjectFromNode(source, deleteTri, t);
    if (!tri) {
        MessageBox(mainWindow(), L"'Proxy can only by created from a geometric object convertable to triangles.", L"Nuvela Error", MB_OK);
        return false;
    }
    NullView view;
    BOOL needDelete = FALSE;
    Mesh* rendered = tri->GetRenderMesh(t, source, view, needDelete);
    Mesh copy = rendered ? *rendered : Mesh();
    if (needDelete && rendered) rendered->DeleteThis();
    if (deleteTri) tri->DeleteThis();

    std::error_code ec;
    if (askOverwrite && std::filesystem::exists(std::filesystem::path(path.toWide()), ec)) {
        const String question = String("The file ") + path + " exists already. Replace it?";
        if (MessageBox(mainWindow(), question.toWide().c_str(), L"Nuvela proxy", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
            return false;
    }
    try {
        writeProxyMesh(path, copy);
    } catch (const Exception&) {
        proxy->resetMesh(true);
        MessageBox(mainWindow(), L"Cannot save to file specified", L"Error", MB_OK);
        return false;
    }
    proxy->setPendingPlacement(source->GetObjectTM(t), source->GetMtl());
    if (IParamBlock2* pb = proxy->GetParamBlock(0)) pb->SetValue(proxyFilename, t, path.toWide().c_str());
    return true;
}

} // namespace Nuvela
