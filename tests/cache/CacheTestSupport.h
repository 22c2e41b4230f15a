/*
 * Builds the inputs the cache tests share: seeded random records, raw byte files and a camera with
 * a constant footprint. A test draws records from a seed, appends them as raw bytes to a buffer,
 * writes that buffer to a path handed out by the scratch folder and lets a solver read it back.
 * The scratch folder must outlive the use of its paths, because its destructor deletes them.
 */
#pragma once
// Random records, a scratch folder and a fixed-footprint camera for the cache tests.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "components/gi/hdCache/HdRecord.h"
#include "components/gi/irradianceCache/IcRecord.h"
#include "base/Exception.h"
#include "scene/CameraParams.h"
#include "scene/cameras/Camera.h"

namespace Nuvela::Testing {

// A unit vector from two uniform numbers.
inline Dir unitVector(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (;;) {
        Dir d(u(rng), u(rng), u(rng), 0.0f);
        const float l = d.length();
        // Points outside the unit ball are drawn again, so directions do not crowd towards the
        // cube's corners; the lower bound keeps the division away from tiny lengths.
        if (l > 0.1f && l <= 1.0f) return d * (1.0f / l);
    }
}

// Records scattered in [-extent, extent]^3 with radii in [rMin, rMax].
inline std::vector<IcRecord> randomIcRecords(int n, float extent, float rMin, float rMax, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-extent, extent), rad(rMin, rMax), val(0.1f, 2.0f), grad(-0.2f, 0.2f);
    std::vector<IcRecord> out(static_cast<std::size_t>(n));
    for (IcRecord& r : out) {
        r = IcRecord{};
        r.irradiance = WideRGB(val(rng), val(rng), val(rng), 0.0f);
        r.position = Pos(pos(rng), pos(rng), pos(rng), 0.0f);
        r.normal = unitVector(rng);
        r.radius = rad(rng);
        // The spacings bracket the radius: a radius of 2 gives a minimum of 1 and a maximum of 4.
        r.hitDistance = r.radius;
        r.minSpacing = r.radius * 0.5f;
        r.maxSpacing = r.radius * 2.0f;
        r.rotationGradient = Dir(grad(rng), grad(rng), grad(rng), 0.0f);
        r.translationGradient = Dir(grad(rng), grad(rng), grad(rng), 0.0f);
    }
    return out;
}

inline std::vector<HdRecord> randomHdRecords(int n, float extent, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-extent, extent), val(0.0f, 3.0f), unit(0.0f, 1.0f);
    std::vector<HdRecord> out(static_cast<std::size_t>(n));
    for (HdRecord& r : out) {
        r.radiance = WideRGB(val(rng), val(rng), val(rng), unit(rng));
        r.outgoing = unitVector(rng);
        // Set after the direction, since unitVector leaves w at 0 and the assignment above would
        // overwrite it.
        r.outgoing.w = unit(rng);
        r.position = Pos(pos(rng), pos(rng), pos(rng), unit(rng) * 10.0f);
        r.normal = unitVector(rng);
    }
    return out;
}

// A folder of its own under the system's temporary folder, removed with its files.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/nuvela-cache-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~ScratchFolder() {
        // The files go first because rmdir removes only an empty folder; a file not named through
        // file() would keep it on disk.
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name) {
        // Only the name is recorded here; the caller creates the file, and removing one never
        // created does no harm.
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// A file that cannot be opened reads as an empty vector.
inline std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the object's memory as it lies, padding and host byte order included, so T must be
// trivially copyable; an int32 adds 4 bytes.
template <class T>
void appendValue(std::vector<char>& bytes, const T& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// A camera whose pixel footprint is the same everywhere.
class FootprintCamera : public Abstract::Camera {
public:
    explicit FootprintCamera(float size) : Camera(Pixel(64, 64), ImageRegion{0, 0, 64, 64}, CameraParams()), size_(size) {}
    void generateRays(const float*, const Vector2*, const Vector2*, int count, WideRGB* weights, RaySpan* rays) const override {
        // Samples are ignored: each ray starts at z = 5 and looks down the z axis.
        for (int i = 0; i < count; ++i) {
            weights[i] = WideRGB::WHITE;
            rays[i].origin = Pos(0, 0, 5, 1);
            rays[i].direction = Dir(0, 0, -1);
            rays[i].minDistance = 0.0f;
            rays[i].maxDistance = 1e30f;
        }
    }
    Vector2 projectToFilm(float, const Pos&, Vector2) const override { return Vector2(0.0f, 0.0f); }
    WideRGB evalImportance(float, const Pos&, Vector2, CameraEndPoint&, Vector2&) const override { return WideRGB::BLACK; }
    bool isPerspective() const override { return false; }
    // Position and direction do not matter, so a search radius derived from the footprint can be
    // worked out by hand.
    float getPixelWorldSize(float, const Pos&, const Dir*, float) const override { return size_; }
    float getTrianglePixelWorldSize(float, const Pos&, const Dir&, const Dir&) const override { return size_; }
    float getSegmentPixelWorldSize(float, const Pos&, const Pos&, const Dir&) const override { return size_; }

private:
    float size_;
};

inline std::string messageOf(const Exception& e) { return e.getMessage().toNarrow(); }

} // namespace Nuvela::Testing
