/*
 * Exports a scene in two stages. exportScene first walks the scene for materials and maps, chooses
 * their names and has the scheduler bake the maps to images; then it writes the scene, material,
 * settings and geometry text. names_ holds the material names from the walk and gains each map's
 * name in run, so baking has to come before the files that mention maps. offsets_ carries the
 * running OBJ index bases from group to group. Text goes through ExportFile, which deletes a file
 * that was never committed; the settings file follows the same temporary-then-replace order by
 * hand.
 */
#include "io/ObjExporter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/renderPasses/RenderPass.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "io/ConfParser.h"
#include "io/FileWriter.h"
#include "io/TemporaryFile.h"
#include "threads/Scheduler.h"
#include "wx/ImageIo.h"
#include "wx/RgbBitmapIterator.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/materials/maps/Map.h"
#include "scene/primitives/Sphere.h"
#include "scene/primitives/Triangle.h"
#include "scene/primitives/VolumeFractal.h"

namespace Nuvela {

// A text file of the export: written under a temporary name with every line feed stored as
// CR LF, numbers in the "C" form, every write checked, and renamed onto its name by commit.
class ExportFile : public Noncopyable {
public:
    // temporary_ is computed from final_, so final_ must stay declared before it: members are
    // initialised in declaration order.
    explicit ExportFile(const String& path) : path_(path), final_(path.toNarrow()), temporary_(temporaryFileName(final_)) {
        file_ = std::fopen(temporary_.c_str(), "wb");
        if (!file_) throw makeFileException(path_);
        buffer_.reserve(1 << 17);
    }
    // file_ is still set only if commit did not take the stream over, for instance while an
    // exception unwinds. The partial temporary is then deleted and whatever stood under the final
    // name is left alone.
    ~ExportFile() {
        if (file_) {
            std::fclose(file_);
            std::remove(temporary_.c_str());
        }
    }

    ExportFile& operator<<(const char* text) { return append(text, std::strlen(text)); }
    ExportFile& operator<<(const std::string& text) { return append(text.data(), text.size()); }
    ExportFile& operator<<(const String& text) { return *this << text.toNarrow(); }
    ExportFile& operator<<(std::int64_t v) {
        // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no
        // terminating zero, so the length comes from r.ptr.
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        return append(b, static_cast<std::size_t>(r.ptr - b));
    }
    // Without this overload an int would be ambiguous, since it converts equally well to
    // std::int64_t and to float.
    ExportFile& operator<<(int v) { return *this << static_cast<std::int64_t>(v); }
    // "%g"
    ExportFile& operator<<(float v) {
        char b[32];
        return append(b, formatG(b, v));
    }
    void vec3(float x, float y, float z) {
        // A number takes at most 12 characters, as in -1.17549e-38, so three of them and two
        // blanks need 38 bytes. formatG may use 31 bytes from where it starts, at most offset 26,
        // which also stays inside the array.
        char b[96];
        std::size_t n = formatG(b, x);
        b[n++] = ' ';
        n += formatG(b + n, y);
        b[n++] = ' ';
        n += formatG(b + n, z);
        append(b, n);
    }

    void commit() {
        // Runs while file_ is still set, so that if it throws the destructor removes the
        // temporary. Afterwards f owns the stream, and clearing file_ keeps the destructor from
        // closing it a second time.
        flush();
        std::FILE* f = file_;
        file_ = nullptr;
        // fsync covers only what has left the C library's buffer, hence fflush first. Both come
        // before the rename, because otherwise a crash could leave the final name on a file whose
        // data never reached the disk. fclose follows even when one of them failed.
        const bool synced = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
        if (std::fclose(f) != 0 || !synced) {
            std::remove(temporary_.c_str());
            throw makeFileException(path_);
        }
        if (!replaceWithTemporary(temporary_, final_)) throw makeFileException(path_);
    }

    // "%g" of printf in the "C" locale.
    static std::size_t formatG(char* out, float v) {
        // Not-a-number and infinity are spelled out here, with their sign, so to_chars below sees
        // finite values only. As there, no terminating zero is written and the length is returned.
        if (std::isnan(v)) {
            std::memcpy(out, std::signbit(v) ? "-nan" : "nan", std::signbit(v) ? 4 : 3);
            return std::signbit(v) ? 4 : 3;
        }
        if (std::isinf(v)) {
            std::memcpy(out, v < 0 ? "-inf" : "inf", v < 0 ? 4 : 3);
            return v < 0 ? 4 : 3;
        }
        // Six significant digits with trailing zeros dropped: 0.1f gives "0.1" and 1234567 gives
        // "1.23457e+06". The caller must provide at least 31 bytes at out.
        auto r = std::to_chars(out, out + 31, static_cast<double>(v), std::chars_format::general, 6);
        return static_cast<std::size_t>(r.ptr - out);
    }

private:
    // Every line feed gains a CR, even one that already has a CR before it, so callers pass text
    // with bare line feeds.
    ExportFile& append(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (text[i] == '\n') buffer_.push_back('\r');
            buffer_.push_back(text[i]);
        }
        // Tested once the whole text is in, so the buffer can pass 65536 bytes by the length of
        // one text; the 131072 reserved at the start leave room for that without reallocating in
        // the usual case.
        if (buffer_.size() >= (1u << 16)) flush();
        return *this;
    }
    void flush() {
        if (buffer_.empty()) return;
        // A short write is a failure and is thrown at once, which keeps an incomplete file from
        // ever being committed.
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) throw makeFileException(path_);
        buffer_.clear();
    }

    String path_;
    std::string final_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

namespace {

// The three rows of a transform, "%g %g %g %g" each, separated by blanks.
std::string rows(const AffineTm& m) {
    std::string out;
    char b[32];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (i || j) out += ' ';
            out.append(b, ExportFile::formatG(b, m[i][j]));
        }
    }
    return out;
}

// Used both to place the shared OBJ file, whose vertices are already in world space, and to leave
// the vertices of instanced groups untransformed.
const AffineTm IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0);

// The instance's transform at shutter time 0.5.
AffineTm instanceTransform(const SceneInstance& instance) { return instance.objectToWorld(0.5f); }

void writeVertices(const GeometryGroup& group, const AffineTm& m, ExportFile& obj) {
    for (int i = 0; i < group.vertices.size(); ++i) {
        const Pos p = m.transformPoint(group.vertices[i]);
        obj << "v ";
        obj.vec3(p.x, p.y, p.z);
        obj << "\n";
    }
    obj << "\n\n";
}

// Expects the inverse of the matrix given to writeVertices: under uneven scaling, normals need the
// inverse transpose to stay perpendicular to their surface. Scaling also changes their length,
// hence the normalisation.
void writeNormals(const GeometryGroup& group, const AffineTm& inverse, ExportFile& obj) {
    for (int i = 0; i < group.normals.size(); ++i) {
        const Dir n = inverse.transformNormal(group.normals[i]).normalized();
        obj << "vn ";
        obj.vec3(n.x, n.y, n.z);
        obj << "\n";
    }
    obj << "\n\n";
}

void writeTexCoords(const GeometryGroup& group, ExportFile& obj) {
    for (int i = 0; i < group.mapCoords.size(); ++i) {
        const Pos& t = group.mapCoords[i];
        obj << "vt ";
        obj.vec3(t.x, t.y, t.z);
        obj << "\n";
    }
    obj << "\n\n";
}

// A triangle's face line; offsets are the running 1-based ones of vertices, coordinates, normals.
void writeFace(const Triangle& t, const GeometryGroup& group, const std::int64_t (&offsets)[3], ExportFile& obj) {
    // With mapping data a corner reads "5/7/5", without it "5//5", the OBJ form that skips the
    // texture coordinate. Indices inside a group start at 0: in a group that follows 8 vertices
    // the vertex offset is 9, so index 2 is written as 11.
    const int mapEntries = group.mapIndices.size();
    obj << "f";
    for (int k = 0; k < 3; ++k) {
        obj << " " << (t.vertexIndices[k] + offsets[0]) << "/";
        // A group without mapping data has no texture coordinate to name.
        if (mapEntries > 0) {
            // The edge flag shares the word with the start position and has to be masked off
            // before it is used as an index.
            const std::int64_t r = t.mapStarts[k] & ~Triangle::EDGE_BIT;
            // The entry after the start is read, limited to the last one: with 10 entries, start 4
            // reads entry 5 and start 9 reads entry 9 instead of running past the end.
            const std::int64_t entry = std::min<std::int64_t>(r + 1, mapEntries - 1);
            obj << (group.mapIndices[static_cast<int>(entry)] + offsets[1]);
        }
        obj << "/" << (t.normalIndices[k] + offsets[2]);
    }
    obj << "\n";
}

// A fractal goes into the scene file, not the OBJ file, so each instance gets its own transform
// line followed by the full parameter line. A group without instances writes nothing.
void writeFractal(const VolumeFractalData& p, const GeometryGroup& group, const String& material, ExportFile& scn) {
    for (const SceneInstance* instance : group.instances) {
        scn << "transform " << rows(instanceTransform(*instance)) << "\nvolumeFractal " << material << " raymarchingSteps "
            << p.raymarchingSteps << " maxIterations " << p.iterations << " cdgEpsilon " << p.cdgEpsilon << " type " << p.fractalType
            << " bulbPowFactor " << p.formulaPower << " precisionSteps " << p.precisionIterations << " valueAdaptivity "
            << p.valueAdaptivity << " boxR " << p.boxR << " boxS " << p.boxS << " boxF " << p.boxF << "\n";
    }
}

// What a writer of the material library writes, captured through an in-memory file.
std::string materialLines(const Abstract::Material& material, const MtlNameTable& names) {
    // FileWriter opens files by path, so the in-memory file is reached through its /proc/self/fd
    // name. The inner scope matters: leaving it destroys the writer, which flushes its buffered
    // text, and only then is everything there to be read back.
    const int fd = ::memfd_create("nuvela-mtl", 0);
    if (fd < 0) throw std::bad_alloc();
    std::string out;
    try {
        {
            FileWriter writer(String("/proc/self/fd/" + std::to_string(fd)));
            material.writeMtl(nullptr, writer, names);
        }
        ::lseek(fd, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // The writer stored CR LF; the export file converts line feeds itself.
    std::string lf;
    lf.reserve(out.size());
    // Only a CR directly before a line feed is dropped; a lone CR stays. Left in, the pair would
    // become CR CR LF when ExportFile adds its own CR.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf.push_back(out[i]);
    return lf;
}

// The scene line of a render pass (written by the pass to a stream).
std::string passLine(const Abstract::RenderPass& pass) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&data, &size);
    if (!memory) throw std::bad_alloc();
    pass.writeScene(memory);
    // data and size are final only after the stream is flushed or closed, so the string is built
    // after this. The buffer was allocated by the C library and is released with free.
    std::fclose(memory);
    std::string line(data, size);
    std::free(data);
    return line;
}

float maxComponent(const Rgb& c) { return std::max(c.r, std::max(c.g, c.b)); }

} // namespace

// Drops blanks, control and path characters instead of replacing them, so "Wood / Oak" becomes
// "WoodOak". Different names can therefore collapse into one, which uniqueName sorts out, and a
// name with nothing left becomes "BLANK".
String ObjExporter::sanitizeExportName(const String& name) {
    static const wchar_t removed[] = L" \t\n\r/\\?%*:|\"<>";
    std::wstring out;
    for (wchar_t c : name.toWide())
        if (!std::wcschr(removed, c) && c != 0) out.push_back(c);
    return out.empty() ? String("BLANK") : String(out);
}

// True when the image plane's x and y vectors and the view direction are not mutually
// perpendicular at shutter time 0.5. The perspective form writes only yVect, as its roll, so a
// skewed plane needs the form with both vectors. Only the direction is normalised here, so the
// tolerance scales with the length of the two vectors.
bool ObjExporter::needsGeneralPlane(const CameraParams& camera) {
    const Pos origin = camera.origin.evaluate(0.5f), target = camera.target.evaluate(0.5f);
    const Dir dir = (target - origin).normalized();
    const Dir x = camera.xVect.evaluate(0.5f), y = camera.yVect.evaluate(0.5f);
    return std::fabs(dot(x, y)) > 1e-5f || std::fabs(dot(y, dir)) > 1e-5f || std::fabs(dot(x, dir)) > 1e-5f;
}

// Three resources called "Wood" get "Wood", "Wood-0" and "Wood-1". Materials and maps draw on the
// same usedNames_, so the two kinds cannot share a name either.
String ObjExporter::uniqueName(const Resource* resource) {
    const String base = sanitizeExportName(resource->getName());
    String name = base;
    for (int n = 0; usedNames_.count(name); ++n) name = base + "-" + Str::fromInt(n);
    usedNames_.insert(name);
    return name;
}

// Takes lock_ because run adds map names from the scheduler's work. A null resource, or a map not
// baked yet, gives an empty string.
String ObjExporter::exportName(const Resource* resource) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = names_.find(resource);
    return it == names_.end() ? String() : it->second;
}

void ObjExporter::collect(Resource* resource, std::set<Resource*>& seen) {
    // A resource is entered once, which removes duplicates and also ends the recursion if
    // resources refer to each other in a circle.
    if (!resource || !seen.insert(resource).second) return;
    // A parent is listed before its sub-resources. Those are followed whatever kind the parent is,
    // so maps nested below a material are found too.
    if (auto* map = dynamic_cast<Abstract::Map*>(resource)) maps_.push_back(map);
    if (auto* material = dynamic_cast<Abstract::Material*>(resource)) materials_.push_back(material);
    for (std::int32_t i = 0; i < resource->getSubResourceCount(); ++i) collect(resource->getSubResource(i), seen);
}

bool ObjExporter::stopped() const { return render_->stopRequested(); }

void ObjExporter::run(int) {
    IScheduler& scheduler = *render_->scheduler;
    std::int64_t begin = 0, end = 0;
    // getWork returns false while it hands out a range [begin, end) of indices into maps_, and
    // true ends the loop. A stop request is honoured between maps, so a map that has been started
    // is finished.
    while (!stopped() && !scheduler.getWork(begin, end)) {
        for (std::int64_t i = begin; i < end && !stopped(); ++i) {
            Abstract::Map* map = maps_[static_cast<std::size_t>(i)];
            Bitmap<Rgb, 1> bitmap;
            map->renderTo(bitmap);
            bool high = false;
            // One pixel with a component above the limit makes the whole image high range: 1.2
            // anywhere selects .exr, while a maximum of exactly 1 stays .png. The break leaves
            // only the inner loop, so the outer one tests high as well.
            for (int x = 0; x < bitmap.getWidth() && !high; ++x)
                for (int y = 0; y < bitmap.getHeight(); ++y)
                    if (maxComponent(bitmap(x, y)) > 1.00005f) {
                        high = true;
                        break;
                    }
            String name;
            {
                // The name was chosen in the scene's order; the baked image gives its kind.
                std::lock_guard<std::mutex> guard(lock_);
                // The result of find is used unchecked: collectResources has given every entry of
                // maps_ a name in mapNames_.
                name = mapNames_.find(map)->second + (high ? ".exr" : ".png");
                names_.emplace(map, name);
            }
            // The image is saved outside the lock, so a slow encode does not hold up other
            // workers. The extension chosen above selects the file format.
            RgbBitmapIterator<1> pixels(bitmap);
            saveImage(folder_ + name, pixels, true, FROM_EXTENSION);
        }
    }
}

// Starts by clearing everything an earlier export left behind, so one exporter object can be used
// repeatedly. render is kept by address and must outlive the call.
void ObjExporter::exportScene(RenderSession& render, const String& folder, const String& baseName) {
    render_ = &render;
    folder_ = folder;
    baseName_ = baseName;
    maps_.clear();
    materials_.clear();
    names_.clear();
    mapNames_.clear();
    usedNames_.clear();
    // OBJ indices count from 1.
    offsets_[0] = offsets_[1] = offsets_[2] = 1;
    Scene& scene = *render.scene;

    collectResources(scene);

    Abstract::Logger* logger = render.logger;
    if (logger) logger->log("Rendering and exporting maps", Abstract::Logger::LOG_PASS_CAPTION);
    if (!maps_.empty()) {
        const Abstract::Settings& settings = *render.settings;
        render.scheduler->run(settings.get(SettingId::LOW_THREAD_PRIORITY).getBool(), this,
                              static_cast<std::int64_t>(maps_.size()), 1, settings.get(SettingId::NUM_THREADS).getInt(),
                              0);
    }

    if (logger) logger->log("Exporting scn+mtl+conf", Abstract::Logger::LOG_PASS_CAPTION);
    ExportFile scn(folder_ + baseName_ + ".scn");
    writeMainFile(scn);
    writeMaterialLibrary(folder_ + baseName_ + ".mtl");
    writeExportConf(folder_ + baseName_);
    // After a stop the scene file is still committed, with camera, lights and passes but no
    // geometry, and the shared OBJ file is not created.
    if (stopped()) {
        scn.commit();
        return;
    }

    ExportFile obj(folder_ + baseName_ + ".obj");
    obj << "# Nuvela 3dsmax -> OBJ export\n\n";
    // The identity transform is right here because writeGroup writes single-instance groups with
    // their vertices already moved to world space.
    scn << "# all non-instanced objects in a single file\ntransform " << rows(IDENTITY) << "\nmtlLib " << baseName_
        << ".mtl\ngeometryGroup " << baseName_ << ".obj\n\n\n";
    int instancedGroups = 0;
    for (GeometryGroup* group : scene.groupList()) {
        // Exactly one instance puts the group into the shared OBJ file. Several instances, or
        // none, give it a file of its own; with none, no line of the scene file places that
        // geometry.
        if (group->instances.size() == 1) {
            writeGroup(*group, false, obj, scn);
            continue;
        }
        writeInstancedGroup(*group, String("Instance") + Str::fromInt(instancedGroups++), scn);
    }
    obj.commit();
    scn.commit();
}

void ObjExporter::collectResources(const Scene& scene) {
    // Resources in the order of first reach: the environment, then every group's instances'
    // material slots in order (every ray kind), then what else the instances hold.
    std::set<Resource*> seen;
    collect(scene.environment.map, seen);
    for (GeometryGroup* group : scene.groupList()) {
        for (SceneInstance* instance : group->instances) {
            for (const MaterialSlot& slot : instance->materialSlots)
                for (Abstract::Material* m : slot.materials) collect(m, seen);
            for (IMaterial* m : instance->materialSet) collect(dynamic_cast<Abstract::Material*>(m), seen);
        }
    }
    // Materials first, then maps, each in the order the scene reaches them; a map is named once
    // it is baked, so a stopped export names no map it did not bake.
    for (Abstract::Material* m : materials_) names_.emplace(m, uniqueName(m));
    // Maps are named after all materials, so on a clash the material keeps the plain name: a
    // material and a map both called "Wood" become "Wood" and "Wood-0".
    for (Abstract::Map* map : maps_) mapNames_.emplace(map, uniqueName(map));
}

// An instanced group: one material library per instance, its geometry once in its own file.
void ObjExporter::writeInstancedGroup(const GeometryGroup& group, const String& name, ExportFile& scn) {
    // Instance 1 of the group "Instance0" uses Instance0_1.mtl with Instance0.obj. Each instance
    // has its own transform and library, while the geometry file is named again and again but
    // written once.
    for (int k = 0; k < group.instances.size(); ++k) {
        const SceneInstance& instance = *group.instances[k];
        const String mtlName = name + "_" + Str::fromInt(k) + ".mtl";
        scn << "\ntransform " << rows(instanceTransform(instance)) << "\nmtlLib " << mtlName << "\ngeometryGroup "
            << name << ".obj\n";
        ExportFile mtl(folder_ + mtlName);
        mtl << "# export of instance materials from Nuvela\n";
        // The names material_0, material_1 and so on match what exportMaterialName returns for
        // instanced groups, so one OBJ file works with every instance's library. A slot without a
        // material still gets its newmtl line, with no body.
        for (int i = 0; i < instance.materialSlots.size(); ++i) {
            mtl << "\nnewmtl material_" << i << "\n";
            if (const Abstract::Material* m = instance.materialSlots[i].materials[0]) mtl << materialLines(*m, *this);
        }
        mtl.commit();
    }
    ExportFile own(folder_ + name + ".obj");
    // The group's own file numbers its vertices from 1 again, so the shared file's bases are put
    // aside and restored afterwards. Without the restore, later groups in the shared file would
    // point at the wrong vertices.
    const std::int64_t shared[3] = {offsets_[0], offsets_[1], offsets_[2]};
    offsets_[0] = offsets_[1] = offsets_[2] = 1;
    writeGroup(group, true, own, scn);
    own.commit();
    for (int i = 0; i < 3; ++i) offsets_[i] = shared[i];
}

void ObjExporter::writeMainFile(ExportFile& scn) {
    const Scene& scene = *render_->scene;
    scn << "# Automatic Nuvela scene export - main file\n# comments start with #\n\nconfFile export.conf\n\n";

    const CameraParams& camera = scene.camera;
    const Pos o = camera.origin.evaluate(0.5f), t = camera.target.evaluate(0.5f);
    auto vec = [&](const char* key, float x, float y, float z) {
        scn << key;
        scn.vec3(x, y, z);
    };
    // The factor is 180/pi, so an angle of 0.785398 radians is written as 45 degrees.
    const float fov = camera.fov.evaluate(0.5f) * 57.295776f;
    if (camera.projection == CameraParams::PROJECTION_ORTHOGRAPHIC) {
        const Dir u = camera.orthoUp.evaluate(0.5f);
        vec("camera ortho origin ", o.x, o.y, o.z);
        vec(" target ", t.x, t.y, t.z);
        vec(" roll ", u.x, u.y, u.z);
        scn << " width " << camera.orthoWidth.evaluate(0.5f);
    } else {
        const Dir x = camera.xVect.evaluate(0.5f), y = camera.yVect.evaluate(0.5f);
        if (needsGeneralPlane(camera)) {
            vec("camera generalPlane origin ", o.x, o.y, o.z);
            vec(" target ", t.x, t.y, t.z);
            vec(" xVect ", x.x, x.y, x.z);
            vec(" yVect ", y.x, y.y, y.z);
            scn << " fov " << fov << " focalDist " << camera.focalDist.evaluate(0.5f);
        } else {
            vec("camera perspective origin ", o.x, o.y, o.z);
            vec(" target ", t.x, t.y, t.z);
            vec(" roll ", y.x, y.y, y.z);
            scn << " fov " << fov;
            if (camera.dofEnabled)
                scn << " focalDist " << camera.focalDist.evaluate(0.5f) << " fstop " << camera.fStop << " filmWidth "
                    << camera.filmWidth;
        }
    }
    scn << "\n";
    // A sun that is on but not sampled separately gets no line in the scene file.
    if (scene.sun.on && scene.sun.separateSampling) {
        const Sun& sun = scene.sun;
        vec("sun dirTo ", sun.direction.x, sun.direction.y, sun.direction.z);
        vec(" color ", sun.color.r, sun.color.g, sun.color.b);
        scn << " sizeMult " << sun.sizeMultiplier << "\n";
    }
    // The map's name includes the extension found while baking, which is one reason this method
    // runs after the scheduler.
    if (scene.environment.map) {
        scn << "enviro texmap " << exportName(scene.environment.map);
    } else {
        const Rgb& c = scene.environment.colour;
        vec("enviro color ", c.r, c.g, c.b);
    }
    scn << "\n\n";
    for (int i = 0; i < render_->passes.size(); ++i)
        if (render_->passes[i]) scn << passLine(*render_->passes[i]) << "\n";
    scn << "\n";
}

void ObjExporter::writeMaterialLibrary(const String& path) {
    ExportFile mtl(path);
    mtl << "# Nuvela 3dsmax -> mtl with extensions export\n# comments starting with #NUVELA are interpreted by "
           "Nuvela\n\n";
    // Lists every collected material, including those of instanced groups and sub-materials, in
    // the order of materials_. materialLines supplies the body of each entry.
    for (const Abstract::Material* m : materials_)
        mtl << "\nnewmtl " << exportName(m) << "\n" << materialLines(*m, *this);
    mtl.commit();
}

void ObjExporter::writeExportConf(const String& pathWithoutExtension) {
    Abstract::Settings& settings = *render_->settings;
    // This has to be a copy, because the setting is overwritten below. It is also declared before
    // restore, which refers to it: locals are destroyed in reverse order, so the value still
    // exists when the destructor puts it back.
    const PropertyValue previous = settings.get(SettingId::EXPORT_ONLY);
    // The written file renders instead of exporting; the host's value returns on every path.
    struct Restore {
        Abstract::Settings& settings;
        const PropertyValue& value;
        ~Restore() { settings.set(SettingId::EXPORT_ONLY, value); }
    } restore{settings, previous};
    settings.set(SettingId::EXPORT_ONLY, PropertyValue(false));
    const String path = pathWithoutExtension + ".conf";
    const std::string final = path.toNarrow();
    const std::string temporary = temporaryFileName(final);
    try {
        ConfParser().save(&settings, String(temporary));
    } catch (...) {
        // No ExportFile guards this temporary, so a failed save removes it here before the
        // exception goes on.
        std::remove(temporary.c_str());
        throw;
    }
    if (!replaceWithTemporary(temporary, final)) throw makeFileException(path);
}

// Instanced groups name materials by slot, since the material behind a slot can differ between
// instances; other groups use the unique name given in collectResources.
String ObjExporter::exportMaterialName(bool instanced, const Abstract::Material* material, int slot) const {
    if (instanced) return String("material_") + Str::fromInt(slot);
    return exportName(material);
}

// Writes vertices, normals and coordinates before the faces that index them, while spheres and
// fractals go to scn. A stop request returns early and leaves the file partial, without advancing
// offsets_.
void ObjExporter::writeGroup(const GeometryGroup& group, bool instanced, ExportFile& obj, ExportFile& scn) {
    const SceneInstance* first = group.instances.size() > 0 ? group.instances[0] : nullptr;
    // A lone instance's transform is baked into the vertices. An instanced group stays in object
    // space, because the scene file gives a transform for each instance.
    const AffineTm m = instanced || !first ? IDENTITY : instanceTransform(*first);
    const std::int64_t vertices = group.vertices.size(), normals = group.normals.size(),
                       coords = group.mapCoords.size(), primitives = group.primitives.size();

    obj << "# " << vertices << " vertices, " << normals << " normals, " << coords << " texcoords, " << vertices
        << " vertices, " << primitives << " primitives, \n\n";
    writeVertices(group, m, obj);
    if (stopped()) return;
    writeNormals(group, m.inverse(), obj);
    if (stopped()) return;
    writeTexCoords(group, obj);
    if (stopped()) return;
    obj << "# " << primitives << " primitives\n";

    // Looks the slot up in the first instance only. A slot out of range, or a group without
    // instances, gives null instead of reading past the slots.
    auto material = [&](int slot) -> const Abstract::Material* {
        if (!first || slot < 0 || slot >= first->materialSlots.size()) return nullptr;
        return first->materialSlots[slot].materials[0];
    };
    // Forces a usemtl line for the first primitive. Its material can be null, which equals the
    // initial previous and would otherwise count as unchanged.
    bool any = false;
    const Abstract::Material* previous = nullptr;
    int previousSlot = 0;
    for (int index = 0; index < group.primitives.size(); ++index) {
        if (stopped()) return;
        const Abstract::Primitive* primitive = group.primitives[index];
        const int slot = primitive->materialSlot;
        const Abstract::Material* current = material(slot);
        // Without an instance there is no material to compare: the slot decides.
        const bool changed = !any || current != previous || (!first && slot != previousSlot);
        if (changed) {
            obj << "\nusemtl " << exportMaterialName(instanced, current, slot) << "\n\n";
            any = true;
            previous = current;
            previousSlot = slot;
        }
        if (auto* t = dynamic_cast<const Triangle*>(primitive)) {
            writeFace(*t, group, offsets_, obj);
        } else if (dynamic_cast<const Sphere*>(primitive)) {
            // Spheres have no face line here: each instance gets a transform and a sphere line in
            // the scene file, preceded by the library that holds the material.
            scn << "mtllib " << baseName_ << ".mtl\n";
            for (const SceneInstance* instance : group.instances)
                scn << "transform " << rows(instanceTransform(*instance)) << "\nsphere "
                    << exportMaterialName(instanced, current, slot) << "\n";
        } else if (auto* f = dynamic_cast<const VolumeFractal*>(primitive)) {
            if (!instanced) scn << "mtllib " << baseName_ << ".mtl\n";
            if (group.instances.size() > 0) writeFractal(f->params, group, exportMaterialName(instanced, current, slot), scn);
        } else if (dynamic_cast<const AnimatedTriangle*>(primitive)) {
            // Moving triangles are not exported.
        } else {
            NUVELA_STOP("misc/io/ObjExporter", 263);
        }
    }
    // Advanced only after the faces are written, since writeFace needs the bases from before this
    // group. A group of 8 vertices moves the vertex base from 1 to 9 for the next one.
    offsets_[0] += vertices;
    offsets_[1] += coords;
    offsets_[2] += normals;
}

} // namespace Nuvela
