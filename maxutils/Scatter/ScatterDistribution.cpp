/*
 * Builds running-sum tables from weighted meshes and object frequencies, then draws scatter
 * instances from them by binary search. buildDistribution and addObject append to the tables, so
 * clear() has to come first when a scatter is rebuilt, and both have to run before
 * generateInstances. Each draw scales a unit number by a table's last running sum, which gives a
 * record a chance in proportion to its weight. The memory functions estimate the size of the
 * instance array and refuse a count that does not fit, before anything is allocated.
 */
#include "Scatter/ScatterDistribution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "Scatter/ScatterRandom.h"
#include "base/Debug.h"
#include "base/Exception.h"

namespace Nuvela {

namespace {

// A table whose total weight is not above this counts as empty, and generateInstances then leaves
// no instances.
constexpr float USABLE_WEIGHT = 1e-6f;
// Keeps the second stream apart from the main one: PrngGenerator runs the same algorithm from the
// plain seed, so without the offset the first instance's previzKey would equal the number that
// picks its object.
constexpr std::uint32_t SECOND_STREAM_OFFSET = 1337u;

// w is 1 for a point and 0 for a direction, which drops the translation. out must not be the same
// array as in, since in is read again after out[0] is written.
void apply(const AffineTm& t, const float in[3], float w, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = t.m[i][0] * in[0] + t.m[i][1] * in[1] + t.m[i][2] * in[2] + t.m[i][3] * w;
}

void cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.f)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

// Index of the first record whose cumulative weight exceeds x (never past the last).
template <class T, class F>
std::size_t pick(const std::vector<T>& table, F cumulative, float x) {
    // Needs a non-empty table with sums that never decrease. With sums 2, 2, 5 and x = 2 the
    // result is index 2, so the weightless second record is skipped; x = 5 runs past the end and
    // is held at index 2.
    const auto it = std::upper_bound(table.begin(), table.end(), x, [&](float v, const T& r) { return v < cumulative(r); });
    return std::min(static_cast<std::size_t>(it - table.begin()), table.size() - 1);
}

std::string sizeText(double b) {
    char text[64];
    // Decimal units, with small sizes raised to 1 MB: 2.5e9 gives "2.5 GB" and 300000 gives "1
    // MB".
    std::snprintf(text, sizeof text, b >= 1e9 ? "%.1f GB" : "%.0f MB", b >= 1e9 ? b / 1e9 : std::max(1.0, b / 1e6));
    return text;
}

// A "<key>: <n> kB" line of a /proc file, in bytes; negative when absent.
double procKilobytes(const char* file, const char* key) {
    std::FILE* f = std::fopen(file, "re");
    if (!f) return -1.0;
    char line[256];
    double bytes = -1.0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            // strtod skips the padding after the colon and stops at the unit; the factor turns kB
            // into bytes.
            bytes = std::strtod(line + n + 1, nullptr) * 1024.0;
            break;
        }
    std::fclose(f);
    return bytes;
}

} // namespace

double processMemoryAvailable() {
    double bytes = procKilobytes("/proc/meminfo", "MemAvailable");
    if (bytes < 0.0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
        // Without MemAvailable the total physical memory stands in; if that is unknown too,
        // infinity leaves only the process limits to bound the result.
        bytes = pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : std::numeric_limits<double>::infinity();
    }
    // The address-space limit counts every mapping; the data limit the private writable ones.
    const struct {
        int resource;
        const char* used;
    } limits[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    for (const auto& l : limits) {
        rlimit r {};
        if (::getrlimit(l.resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        const double used = procKilobytes("/proc/self/status", l.used);
        // An absent usage line counts as nothing used. A limit of 8e9 with 3e9 used leaves 5e9,
        // and usage above the limit leaves 0 rather than a negative number.
        bytes = std::min(bytes, std::max(0.0, double(r.rlim_cur) - std::max(used, 0.0)));
    }
    return bytes;
}

// The product is taken in double, so a huge count cannot overflow; a negative count needs 0 bytes.
double scatterMemoryNeeded(std::int64_t count) { return double(std::max<std::int64_t>(count, 0)) * sizeof(ScatterInstance); }

void checkScatterMemory(std::int64_t count, double availableBytes) {
    if (availableBytes <= 0.0) availableBytes = processMemoryAvailable();
    const double bytes = scatterMemoryNeeded(count);
    if (bytes > availableBytes)
        throw Exception(String("Scatter of " + std::to_string(count) + " instances needs " + sizeText(bytes) +
                               " of memory for its instances; this process can get " + sizeText(availableBytes) +
                               ": lower its count"),
                        Exception::CODE_STOP, ErrorKind::Refusal);
}

void ScatterDistribution::clear() {
    boxes = {};
    triangles = {};
    objects = {};
    instances = {};
}

void ScatterDistribution::buildDistribution(const Mesh& source, const AffineTm& transform, float density) {
    // Works on a copy because preparing the specified normals changes the mesh, and the source is
    // const.
    Mesh mesh(source);
    mesh.SpecifyNormals();
    MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    normals.CheckNormals();
    // A negative density would make the running sums fall and break the ordered search in pick().
    density = std::max(density, 0.f);
    // Normal matrix: the transpose of the inverse of the linear part (its cofactor matrix,
    // up to the determinant's positive or negative scale).
    const float (&m)[3][4] = transform.m;
    // Cyclic indices give each cofactor its sign without a separate factor: c[0][1] is m[1][2] *
    // m[2][0] - m[1][0] * m[2][2].
    float c[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i][j] = m[(i + 1) % 3][(j + 1) % 3] * m[(i + 2) % 3][(j + 2) % 3] - m[(i + 1) % 3][(j + 2) % 3] * m[(i + 2) % 3][(j + 1) % 3];
    const float det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
    // Dividing by the signed determinant keeps normals right under mirroring: for diag(-1, 1, 1)
    // the normal (0, 0, 1) stays as it is. A singular transform gives zero normals instead of a
    // division by zero.
    const float inv = det != 0.f ? 1.f / det : 0.f;
    float lo[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float hi[3] = {-lo[0], -lo[1], -lo[2]};
    // Continues from the previous mesh, so one table spans the triangles of all distribution
    // meshes.
    float cumulative = triangles.empty() ? 0.f : triangles.back().cumulativeArea;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        ScatterTriangleRecord r;
        for (int k = 0; k < 3; ++k) {
            const Point3& v = mesh.verts[mesh.faces[f].v[k]];
            const float local[3] = {v.x, v.y, v.z};
            apply(transform, local, 1.f, r.p[k]);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], local[a]);
                hi[a] = std::max(hi[a], local[a]);
            }
            const Point3 n = normals.GetNormal(f, k);
            for (int i = 0; i < 3; ++i) r.n[k][i] = (c[i][0] * n.x + c[i][1] * n.y + c[i][2] * n.z) * inv;
        }
        float e1[3], e2[3], x[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = r.p[1][i] - r.p[0][i];
            e2[i] = r.p[2][i] - r.p[0][i];
        }
        cross(e1, e2, x);
        // Half the cross product's length is the world area: legs of 2 and 3 at a right angle with
        // density 2 weigh 3 * 2 = 6.
        r.weightedArea = 0.5f * std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) * density;
        cumulative += r.weightedArea;
        r.cumulativeArea = cumulative;
        triangles.push_back(r);
    }
    // Without faces the bounds are still infinite and must not become a box record.
    if (mesh.getNumFaces() == 0) return;
    ScatterBoxRecord b;
    float edge[3][3];
    for (int a = 0; a < 3; ++a) {
        b.boxMin[a] = lo[a];
        b.boxMax[a] = hi[a];
        const float d = hi[a] - lo[a];
        // Column a of the linear part times the local side length is that side as a world vector.
        // The triple product of the three is the volume: a 2 x 3 x 4 box under the identity with
        // density 0.5 weighs 12.
        for (int i = 0; i < 3; ++i) edge[a][i] = m[i][a] * d;
    }
    float yz[3];
    cross(edge[1], edge[2], yz);
    // A mirroring transform has a negative determinant: its volume counts by magnitude.
    b.weightedVolume = std::fabs(edge[0][0] * yz[0] + edge[0][1] * yz[1] + edge[0][2] * yz[2]) * density;
    b.cumulativeVolume = b.weightedVolume + (boxes.empty() ? 0.f : boxes.back().cumulativeVolume);
    b.transform = transform;
    boxes.push_back(b);
}

// Overwrites any cumulativeFrequency the caller set; a negative frequency becomes 0 to keep the
// sums ordered.
void ScatterDistribution::addObject(ScatterObjectRecord record) {
    record.frequency = std::max(record.frequency, 0.f);
    record.cumulativeFrequency = record.frequency + (objects.empty() ? 0.f : objects.back().cumulativeFrequency);
    objects.push_back(record);
}

void ScatterDistribution::generateInstances(const ScatterParams& params) {
    // Emptied before the checks, so an early return or a refusal never leaves instances of an
    // earlier run.
    instances = {};
    auto usable = [](bool empty, float last) { return !empty && last > USABLE_WEIGHT; };
    if (!usable(objects.empty(), objects.empty() ? 0.f : objects.back().cumulativeFrequency)) return;
    const bool surfaces = params.type == SCATTER_ON_SURFACES;
    if (surfaces && !usable(triangles.empty(), triangles.empty() ? 0.f : triangles.back().cumulativeArea)) return;
    if (!surfaces && !usable(boxes.empty(), boxes.empty() ? 0.f : boxes.back().cumulativeVolume)) return;
    if (params.count <= 0) return;
    checkScatterMemory(params.count);

    std::unique_ptr<Abstract::ScatterRandom> generator = createScatterRandom(params.randomType);
    generator->seed(params.seed);
    DEBUG_PRINT(String("Updating scatter: seed ") + Str::fromInt(params.seed));
    MultiplyWithCarryRandom second(static_cast<std::uint32_t>(params.seed) + SECOND_STREAM_OFFSET);
    const float lastObject = objects.back().cumulativeFrequency;
    instances.resize(static_cast<std::size_t>(params.count));
    for (ScatterInstance& inst : instances) {
        float u[5];
        // u[0] picks the object. On surfaces u[3] picks the triangle and u[1], u[2] the point; in
        // boxes u[1] picks the box and u[2] to u[4] the point.
        generator->next(u);
        if (surfaces) {
            const ScatterTriangleRecord& t =
                triangles[pick(triangles, [](const ScatterTriangleRecord& r) { return r.cumulativeArea; }, u[3] * triangles.back().cumulativeArea)];
            // An exact square root: every machine places the instance alike.
            const float a = std::sqrt(u[1]);
            // The weights add up to 1, and the root spreads points evenly over the area. With u[1]
            // = 0.25 and u[2] = 0.5, a is 0.5 and w0, w1, w2 are 0.25, 0.25, 0.5.
            const float w1 = a * u[2], w2 = 1.f - a, w0 = a - a * u[2];
            for (int i = 0; i < 3; ++i) {
                inst.position[i] = t.p[0][i] + (t.p[1][i] - t.p[0][i]) * w1 + (t.p[2][i] - t.p[0][i]) * w2;
                inst.normal[i] = t.n[0][i] * w0 + t.n[1][i] * w1 + t.n[2][i] * w2;
            }
        } else {
            const ScatterBoxRecord& b =
                boxes[pick(boxes, [](const ScatterBoxRecord& r) { return r.cumulativeVolume; }, u[1] * boxes.back().cumulativeVolume)];
            float local[3];
            // The point is drawn in object space and transformed afterwards, so a rotated box is
            // filled itself, not its world bounds.
            for (int i = 0; i < 3; ++i) local[i] = b.boxMin[i] + (b.boxMax[i] - b.boxMin[i]) * u[2 + i];
            apply(b.transform, local, 1.f, inst.position);
            const float up[3] = {0.f, 0.f, 1.f};
            apply(b.transform, up, 0.f, inst.normal);
        }
        normalise(inst.normal);
        inst.objectIndex = static_cast<int>(pick(objects, [](const ScatterObjectRecord& r) { return r.cumulativeFrequency; }, u[0] * lastObject));
        // Eleven numbers are drawn per instance for either scatter type. Their number and the
        // order of the assignments below decide the layout a seed gives, so changing either alters
        // existing scatters.
        float f[11];
        for (float& x : f) x = unitFloat(second.next());
        inst.previzKey = f[0];
        inst.uniformScaleNumber = f[1];
        inst.scaleNumbers[0] = f[4];
        inst.scaleNumbers[1] = f[3];
        inst.scaleNumbers[2] = f[2];
        inst.translationNumbers[0] = f[7];
        inst.translationNumbers[1] = f[6];
        inst.translationNumbers[2] = f[5];
        inst.rotationNumbers[0] = f[10];
        inst.rotationNumbers[1] = f[9];
        inst.rotationNumbers[2] = f[8];
    }
}

} // namespace Nuvela
