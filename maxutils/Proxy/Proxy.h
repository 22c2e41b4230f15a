#pragma once
// The proxy object "NuvelaProxy": a geometric object whose triangle mesh lives in a mesh file
// (ProxyFormats.h). Viewports show a box, a wire box, a point cloud or the full mesh; the
// renderer asks GetRenderMesh, which may run on a render thread: it reads the object's mesh
// and file name only under the object's lock and always hands out a mesh of its own.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GraphicsWindow.h"
#include "Object.h"
#include "PluginTemplate.h"
#include "base/String.h"
#include "math/Pos.h"

class INode;

namespace Nuvela {

class Proxy;

enum ProxyParam : ParamID {
    proxyFilename = 0,
    proxyCacheInRam = 1,
    proxyPrevizType = 2,
    proxyDisplayVertexFraction = 3,
    proxyDisplayIconSize = 4,
};

inline constexpr int PROXY_PREVIZ_SOLID_BOX = 0;
inline constexpr int PROXY_PREVIZ_WIRE_BOX = 1;
inline constexpr int PROXY_PREVIZ_POINT_CLOUD = 2;
inline constexpr int PROXY_PREVIZ_FULL_MESH = 3;

struct ProxyTraits {
    using Class = Proxy;
    using Base = ::GeomObject;
    static ClassDescCommon& descriptor();
};

class Proxy : public PluginTemplate<ProxyTraits> {
public:
    // The millisecond clock of the automatic reload; tests replace it.
    using ClockFn = std::int64_t (*)();
    static ClockFn setClock(ClockFn clock);

    Proxy();
    ~Proxy() override;

    // Loads the mesh (kept when cacheInRam or the full-mesh display is on) and the info text.
    // givenName: the file name as set, for the reason a name the host found no file for fails.
    void loadFromFile(const String& resolvedPath, const String& givenName = String());
    void resetMesh(bool clearFileName);
    // Drops the kept mesh (cacheInRam switched off).
    void resetMeshCacheOnly();
    // The automatic reload, then whether the current file is loaded.
    bool isLoaded();
    // A new mesh read from the file, or null (the reason goes to the debug output).
    std::unique_ptr<Mesh> loadMesh(Pos bounds[2]);
    void buildPointCloud();
    void applyPendingPlacement(INode* node);
    void setPendingPlacement(const Matrix3& tm, Mtl* mtl);

    const String& infoText() const { return infoText_; }
    // Why the proxy renders nothing (its file cannot be read, holds no triangles), for the
    // renderer's skip report; empty while the file gave triangles or no file is set.
    std::wstring loadError() const {
        std::lock_guard<std::mutex> lock(meshMutex_);
        return loadError_;
    }
    const std::vector<Point3>& pointCloud() const { return pointCloud_; }
    bool hasCachedMesh() const;
    void bounds(Pos out[2]) const;

    // Host object operations.
    Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override;
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    // Picks the representation shown (the icon while nothing is loaded) with a 4-pixel margin.
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) override;
    // Click the place, drag the icon size.
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    // The local box through the node's object transform.
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box);
    // The local box (no node), through tm when one is given.
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE);
    BOOL PolygonCount(TimeValue t, int& numFaces, int& numVerts) override;
    int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
    ::Object* ConvertToType(TimeValue t, Class_ID id) override;
    const MCHAR* GetObjectName() override { return L"NuvelaProxy"; }
    void InitNodeName(MSTR& s) override { s = L"Nuvela Proxy"; }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Load(ILoad* iload) override;
    void Reset() override;
    // The mesh file as stored (empty without one).
    String auxiliaryFile();
    // Lists the mesh file for renders (FILE_ENUM_RENDER); with FILE_ENUM_MISSING_ONLY only
    // when the host cannot find it.
    void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) override;

private:
    void drawIcon(GraphicsWindow* gw, float size);
    Matrix3 solidBoxTm() const;
    Box3 iconBox(TimeValue t);

    int fileFaceCount_ = 0, fileVertexCount_ = 0;
    Pos bounds_[2];
    bool loaded_ = false;
    std::int64_t lastLoadAttempt_ = 0, retryInterval_ = 3000;
    Mesh iconMesh_;
    // Guards cachedMesh_, filePath_ and bounds_ against the render thread's GetRenderMesh.
    mutable std::mutex meshMutex_;
    std::unique_ptr<Mesh> cachedMesh_;
    String filePath_;
    std::wstring loadError_;
    // The load error last shown in the parse-error box (empty after a good load).
    std::wstring toldError_;
    std::vector<Point3> pointCloud_;
    Matrix3 pendingTm_;
    bool pendingPlacement_ = false;
    Mtl* pendingMtl_ = nullptr;
    String infoText_;
};

// The full path the host finds for a file name: as given when it names a file, else beside
// the current scene file; empty when there is none.
String resolveAssetPath(const MCHAR* fileName);

// Writes the render mesh of `source` into a new file at `path` and makes the proxy use it,
// taking the source's placement and material at its next display. An existing file is
// replaced only after the user agreed (askOverwrite) and only once the new one is complete.
// Answers whether the file was written; why (when given) gets the reason it was not. A source
// without triangles is refused: a proxy of it would render nothing.
bool createProxyFromNode(Proxy* proxy, const String& path, INode* source, bool askOverwrite = true, std::wstring* why = nullptr);

// The path of the "From scene" save dialog with the chosen filter's extension appended unless
// it ends with it already (exact case): 0 ".nmesh", 1 ".nbin", 2 ".obj".
String withProxyExtension(const String& path, int filterIndex);

ClassDescCommon& proxyClassDesc();

// The "ProxyFp" script interface: fromScene(proxy node, source node, file name).
inline constexpr Interface_ID PROXY_FP_INTERFACE(0x000ADEA4, 0x00668468);

// The rollout's controls, ids as the dialog procedure knows them.
enum ProxyRolloutControl : int {
    PROXY_FROM_SCENE_BUTTON = 5514,
    PROXY_FROM_FILE_BUTTON = 5516,
    PROXY_RELOAD_BUTTON = 5518,
    PROXY_INFO_TEXT = 5520,
    PROXY_FRACTION_EDIT = 5508,
    PROXY_FRACTION_SPINNER = 5510,
    PROXY_CACHE_CHECK = 5506,
};

// Registers the rollout's dialog template with the module.
void registerProxyDialogs(HINSTANCE module);

} // namespace Nuvela
