#pragma once
// ObjExporter: writes the scene of a prepared render session as files (the main .scn file,
// Wavefront OBJ geometry, material libraries, the settings and one image per texture map), so
// that it can be rendered later from files.
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/String.h"
#include "threads/IScheduler.h"
#include "scene/materials/Material.h"

namespace Nuvela {

class RenderSession;
class GeometryGroup;
class Scene;
class CameraParams;
class ExportFile;
namespace Abstract {
class Map;
class Material;
} // namespace Abstract

class ObjExporter : public Abstract::Runnable, public MtlNameTable {
public:
    // Writes the export set of the session's scene into folder (which ends with "/"): baseName
    // with ".scn", ".mtl", ".conf" and ".obj", "Instance<n>.obj" and "Instance<n>_<k>.mtl" per
    // group with other than one instance, and the baked maps. Every file is written under a
    // temporary name and renamed when complete; a failure throws and leaves the files of an
    // earlier export whole.
    void exportScene(RenderSession& render, const String& folder, const String& baseName);

    // The export name registered for a material or map; empty for a resource without one.
    String exportName(const Resource* resource) const override;
    // Bakes maps of the worker pool's ranges.
    void run(int threadIndex) override;

    // The name without blank, tab, line ends, / \ ? % * : | " < > ; "BLANK" when nothing is left.
    static String sanitizeExportName(const String& name);
    // True when the camera's x and y vectors are not perpendicular to each other and to the view.
    static bool needsGeneralPlane(const CameraParams& camera);

private:
    // A name no other resource of this export has: the sanitised name, or it with "-n".
    String uniqueName(const Resource* resource);
    void collect(Resource* resource, std::set<Resource*>& seen);
    // Every material and map the scene reaches, in order, each given its unique name.
    void collectResources(const Scene& scene);
    void writeMainFile(ExportFile& scn);
    void writeInstancedGroup(const GeometryGroup& group, const String& name, ExportFile& scn);
    void writeMaterialLibrary(const String& path);
    void writeExportConf(const String& pathWithoutExtension);
    void writeGroup(const GeometryGroup& group, bool instanced, ExportFile& obj, ExportFile& scn);
    String exportMaterialName(bool instanced, const Abstract::Material* material, int slot) const;
    bool stopped() const;

    RenderSession* render_ = nullptr;
    String folder_;
    String baseName_;
    std::vector<Abstract::Map*> maps_;
    std::vector<Abstract::Material*> materials_;
    std::map<const Resource*, String> names_;
    std::map<const Resource*, String> mapNames_; // chosen before baking, in the scene's order
    std::set<String> usedNames_;
    mutable std::mutex lock_;
    // Running 1-based offsets of the shared .obj: vertices, texture coordinates, normals.
    std::int64_t offsets_[3] = {1, 1, 1};
};

} // namespace Nuvela
