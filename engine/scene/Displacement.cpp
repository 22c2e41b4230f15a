/*
 * Turns queued displaced triangles into ordinary ones: each is subdivided, its points are pushed
 * along their normals by a height map, and the result is appended to the same group.
 * displaceChangedGroups hands groups to one Displacer, whose displaceGroup runs tessellate per
 * queued record. That builds the corners, splits the edges, lets cut divide the outline into faces
 * and has output write them. The steps share the member arrays vertices, polygons and faces, which
 * are linked by index and emptied after each record.
 */
#include "scene/Displacement.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "api/Settings.h"
#include "base/Debug.h"
#include "settings/SettingIds.h"
#include "scene/CameraParams.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/cameras/Camera.h"
#include "scene/cameras/CameraFactory.h"
#include "scene/materials/maps/Map.h"
#include "scene/primitives/Triangle.h"

namespace Nuvela {

namespace {

// Sample j of a keyed record value: key j (limited to the last), its single key, or the constant.
template <class T>
const T& recordSample(const AnimatedValue<T>& value, int j) {
    int n = value.keyCount();
    if (n == 0) return value.value;
    return value.keys[j < n ? j : n - 1];
}

// Sample j of a vertex value: the constant with one sample, key j otherwise.
template <class T>
T& vertexSample(AnimatedValue<T>& value, int j) {
    // A vertex has either no keys or one per sample, so j needs no limit here.
    return value.hasKeys() ? value.keys[j] : value.value;
}
template <class T>
const T& vertexSample(const AnimatedValue<T>& value, int j) {
    return value.hasKeys() ? value.keys[j] : value.value;
}

// Sets a record value to exactly the given samples (a constant for one sample).
template <class T>
void setSamples(AnimatedValue<T>& value, const T* samples, int count) {
    if (count > 1) {
        value.setKeys(samples, count);
    } else {
        value.keys.resize(0);
        value.value = samples[0];
    }
}

// Order of two vertices by their first position sample, then their first normal sample.
bool vertexBefore(const DisplacedVertex& a, const DisplacedVertex& b) {
    // Comparing by geometry, not by index, gives neighbouring triangles the same order for a
    // shared edge, though each has its own vertex numbers. Equal vertices return false both ways.
    const Pos& pa = vertexSample(a.position, 0);
    const Pos& pb = vertexSample(b.position, 0);
    for (int i = 0; i < 3; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i];
    const Dir& na = vertexSample(a.normal, 0);
    const Dir& nb = vertexSample(b.normal, 0);
    for (int i = 0; i < 3; ++i)
        if (na[i] != nb[i]) return na[i] < nb[i];
    return false;
}

// Mean length of the rows of the linear part.
float meanScale(const AffineTm& tm) {
    Matrix33 linear = tm.getLinear();
    return (linear.rows[0].length() + linear.rows[1].length() + linear.rows[2].length()) / 3.0f;
}

// Largest float converted to int by the split and cut counts; far above any useful count.
constexpr float COUNT_CAP = 1.0e7f;

int truncateCount(float value) {
    // The negated test makes NaN give 0 as well; 3.9 gives 3 and infinity the cap.
    if (!(value > 0.0f)) return 0;
    return static_cast<int>(std::min(value, COUNT_CAP));
}

} // namespace

DisplacementSettings DisplacementSettings::read(const Abstract::Settings& settings) {
    DisplacementSettings s;
    s.useProjectionSize = settings.get(SettingId::DISPLACE_USE_PROJECTION_SIZE).getBool();
    s.maxProjectSize = settings.get(SettingId::DISPLACE_MAX_PROJECT_SIZE).getFloat();
    s.maxWorldSize = settings.get(SettingId::DISPLACE_MAX_WORLD_SIZE).getFloat();
    s.maxSubdiv = settings.get(SettingId::DISPLACE_MAX_SUBDIV).getInt();
    return s;
}

// Rotation about the common perpendicular k, with d the cosine and s the sine of the angle; both
// inputs must have unit length. From the x axis to the y axis, d = 0, s = 1 and k = z give the
// rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
Matrix33 rotationBetween(const Dir& from, const Dir& to) {
    float d = std::max(dot(from, to), -1.0f);
    // Nearly parallel vectors have a cross product too short to normalise well; this exit also
    // keeps 1 - d * d from going negative when rounding lifts d above 1.
    if (d > 0.99999f) return Matrix33::IDENTITY;
    Dir k = normalize(cross(from, to));
    float s = std::sqrt(1.0f - d * d);
    float c = 1.0f - d;
    return Matrix33(d + c * k.x * k.x, -s * k.z + c * k.x * k.y, s * k.y + c * k.x * k.z,
                    s * k.z + c * k.y * k.x, d + c * k.y * k.y, -s * k.x + c * k.y * k.z,
                    -s * k.y + c * k.z * k.x, s * k.x + c * k.z * k.y, d + c * k.z * k.z);
}

Displacer::Displacer(const DisplacementSettings& settings, std::unique_ptr<Abstract::Camera> camera_, const Pos& cameraOrigin)
    : camera(std::move(camera_)), context(camera.get(), cameraOrigin), normalLimit(NormalLimit::fromAngle(NORMAL_LIMIT_ANGLE)),
      maxSubdiv(settings.maxSubdiv),
      maxEdgeSize(settings.useProjectionSize ? settings.maxProjectSize : settings.maxWorldSize),
      useProjectionSize(settings.useProjectionSize) {}

Displacer::Displacer(const Abstract::Settings& settings, const CameraParams& cameraParams)
    : Displacer(DisplacementSettings::read(settings), nullptr, cameraParams.midOrigin()) {
    // The delegated constructor ran without a camera, so context still holds null and must be
    // given the pointer too.
    camera.reset(createCamera(settings, cameraParams, true, nullptr));
    context.camera = camera.get();
}

Displacer::~Displacer() = default;

// Returns the new index, with positions and normals left for the caller to fill. Growing the array
// can move its elements, so take references into vertices only after this call.
int Displacer::appendVertex() {
    int index = vertices.size();
    vertices.resize(index + 1);
    DisplacedVertex& v = vertices[index];
    if (samples > 1) {
        v.position.keys.resize(samples);
        v.normal.keys.resize(samples);
        v.accumulatedNormal.keys.resize(samples);
    }
    for (int j = 0; j < samples; ++j) vertexSample(v.accumulatedNormal, j) = Dir::ZERO;
    return index;
}

// Relies on tessellate having set the context's record. The height is a fraction between minimum
// and maximum; without a map the vertex sits at the minimum offset.
void Displacer::evaluateHeight(DisplacedVertex& vertex) {
    context.setBarycentrics(vertex.u, vertex.v);
    vertex.height = 0.0f;
    if (work.displacementMap) {
        EvalCache cache;
        float alpha;
        vertex.height = work.displacementMap->evalMono(context, &cache, alpha);
    }
}

Pos Displacer::midPosition(int vertex) const { return vertices[vertex].position.evaluate(0.5f); }

Dir Displacer::midNormal(int vertex) const { return vertices[vertex].normal.evaluate(0.5f); }

// With minimum -1, maximum 3 and height 0.25 the offset is -1 + 4 * 0.25 = 0, so the point stays
// on the base surface.
Pos Displacer::displaced(const DisplacedVertex& vertex, int j) const {
    return vertexSample(vertex.position, j) +
           vertexSample(vertex.normal, j) * (minimum + (maximum - minimum) * vertex.height);
}

// x is the weight of b. Positions blend on the undisplaced surface, but the height is looked up
// afresh at the blended barycentrics, which is how added vertices pick up detail from the map.
void Displacer::interpolateVertex(int a, int b, float x, DisplacedVertex& out) {
    const DisplacedVertex& va = vertices[a];
    const DisplacedVertex& vb = vertices[b];
    float y = 1.0f - x;
    out.u = y * va.u + x * vb.u;
    out.v = y * va.v + x * vb.v;
    for (int j = 0; j < samples; ++j) {
        vertexSample(out.position, j) = vertexSample(va.position, j) * y + vertexSample(vb.position, j) * x;
        vertexSample(out.normal, j) = normalize(vertexSample(va.normal, j) * y + vertexSample(vb.normal, j) * x);
        vertexSample(out.accumulatedNormal, j) = Dir::ZERO;
    }
    evaluateHeight(out);
}

// Adds inner point j of an edge cut into count segments, stepping from the vertex that
// vertexBefore ranks first. Neighbours walk a shared edge in opposite directions: step 3 of 4 from
// one end becomes step 1 of 4 from the other, so both blend with the same weights and rounding.
int Displacer::appendEdgeVertex(int a, int b, int j, int count) {
    if (vertexBefore(vertices[b], vertices[a])) {
        std::swap(a, b);
        j = count - j;
    }
    int index = appendVertex();
    interpolateVertex(a, b, static_cast<float>(j) / static_cast<float>(count), vertices[index]);
    return index;
}

// Returns how many inner vertices edge a-b needs, one fewer than its segments. The instances share
// one tessellation, so the most demanding transform decides. With world sizes, length 10 and
// maxEdgeSize 3 give k = 3.33, 3 segments and 2 new vertices; without transforms the answer is 0.
int Displacer::countEdgeSplits(int a, int b, const AffineTm* transforms, int transformCount) const {
    // The same operand order from either side of a shared edge.
    if (vertexBefore(vertices[b], vertices[a])) std::swap(a, b);
    Pos pa = midPosition(a), pb = midPosition(b);
    Dir na = midNormal(a), nb = midNormal(b);
    Dir nm = normalize(na + nb);
    Pos la = pa + na * minimum, lb = pb + nb * minimum;
    Pos ua = la + na * maximum, ub = lb + nb * maximum;
    bool projected = useProjectionSize && camera;
    // One more than maxSubdiv, since 1 is taken off at the end; the cap also bounds an infinite k
    // from a zero divisor.
    float cap = static_cast<float>(maxSubdiv) + 1.0f;
    int f = 0;
    for (int i = 0; i < transformCount; ++i) {
        const AffineTm& tm = transforms[i];
        Pos law = tm.transformPoint(la), lbw = tm.transformPoint(lb);
        Pos uaw = tm.transformPoint(ua), ubw = tm.transformPoint(ub);
        float length = (law - lbw).length();
        float k;
        if (projected) {
            Dir nw = normalize(inverses[i].transformNormal(nm));
            // Five lines between the lower and upper offset points; the smallest pixel size among
            // them gives the largest k and so the finest split.
            const Pos pairs[5][2] = {{lbw, uaw}, {law, ubw}, {(law + uaw) * 0.5f, (lbw + ubw) * 0.5f}, {uaw, ubw}, {law, lbw}};
            float p = camera->getSegmentPixelWorldSize(0.5f, pairs[0][0], pairs[0][1], nw);
            for (int q = 1; q < 5; ++q) p = std::min(p, camera->getSegmentPixelWorldSize(0.5f, pairs[q][0], pairs[q][1], nw));
            k = length / (p * maxEdgeSize);
        } else {
            k = length / maxEdgeSize;
        }
        f = std::max(f, truncateCount(std::min(k, cap)));
    }
    return std::max(0, std::min(maxSubdiv, f - 1));
}

void Displacer::tessellate(const DisplacedTriangleData& record, const AffineTm* transforms, int transformCount,
                           GeometryGroup& group) {
    work = record;
    inverses.resize(transformCount);
    for (int i = 0; i < transformCount; ++i) inverses[i] = transforms[i].inverse();
    // Object-space offsets matching the world-space values: divide by the instances' mean scale.
    float factor = 1.0f;
    if (transformCount > 0) {
        float sum = 0.0f;
        for (int i = 0; i < transformCount; ++i) sum += meanScale(transforms[i]);
        // Mean scales of 2 and 4 give 2 / 6 = 1/3. A zero or non-finite sum keeps the offsets
        // unscaled.
        if (sum > 0.0f && std::isfinite(sum)) factor = static_cast<float>(transformCount) / sum;
    }
    work.displacementMinimum *= factor;
    work.displacementMaximum *= factor;
    minimum = work.displacementMinimum;
    maximum = work.displacementMaximum;

    int keys = work.corners[0].keyCount();
    samples = keys >= 2 ? keys : 1;
    faceNormals.resize(samples);
    {
        Stack<Dir> limited(samples * 3);
        limited.resize(samples * 3);
        for (int j = 0; j < samples; ++j) {
            Pos c0 = recordSample(work.corners[0], j), c1 = recordSample(work.corners[1], j);
            Pos c2 = recordSample(work.corners[2], j);
            Dir face = normalize(cross(c1 - c0, c2 - c0));
            faceNormals[j] = face;
            for (int i = 0; i < 3; ++i) {
                Dir n = normalize(recordSample(work.cornerNormals[i], j));
                // When the face normal is not finite there is nothing to limit against, so the
                // corner normal is kept.
                limited[i * samples + j] = face.isFinite() ? normalLimit.apply(n, face) : n;
            }
        }
        for (int i = 0; i < 3; ++i) setSamples(work.cornerNormals[i], limited.data() + i * samples, samples);
    }
    // evaluateHeight reads through this context, so the record must be set, with its final
    // normals, before the first vertex.
    context.setRecord(&group, &work);

    for (int i = 0; i < 3; ++i) {
        int index = appendVertex();
        DisplacedVertex& v = vertices[index];
        for (int j = 0; j < samples; ++j) {
            vertexSample(v.position, j) = recordSample(work.corners[i], j);
            vertexSample(v.normal, j) = recordSample(work.cornerNormals[i], j);
        }
        // Corner 0 is (1, 0), corner 1 (0, 1) and corner 2 (0, 0); the third weight is 1 - u - v.
        v.u = i == 0 ? 1.0f : 0.0f;
        v.v = i == 1 ? 1.0f : 0.0f;
        evaluateHeight(v);
    }

    polygons.resize(1);
    for (int k = 0; k < 3; ++k) {
        int a = k, b = (k + 1) % 3;
        int s = countEdgeSplits(a, b, transforms, transformCount);
        Stack<int>& edge = polygons[0].edges[k];
        edge.reserve(s + 2);
        edge.push(a);
        for (int j = 1; j <= s; ++j) edge.push(appendEdgeVertex(a, b, j, s + 1));
        edge.push(b);
        // Polygon edge 0 takes flag 2, edge 1 flag 0 and edge 2 flag 1; output reverses this
        // shift.
        polygons[0].edgeVisible[k] = work.edgeVisible[(k + 2) % 3];
    }

    cut();
    output(group);

    // The next record counts on its corners being vertices 0, 1 and 2.
    vertices.resize(0);
    polygons.resize(0);
    faces.resize(0);
}

Stack<int> Displacer::takeEdge() {
    if (spareEdges.empty()) return Stack<int>();
    Stack<int> edge = std::move(spareEdges.last());
    spareEdges.pop();
    return edge;
}

void Displacer::recycleEdge(Stack<int>& edge) {
    edge.resize(0);
    spareEdges.resize(spareEdges.size() + 1);
    spareEdges.last() = std::move(edge);
}

// Works through a stack of three-sided outlines whose edges may hold inner vertices; edge k ends
// at the vertex that starts edge k + 1. An outline without inner vertices becomes a face. Any
// other is split from the middle of its fullest edge to the opposite corner, and both halves go
// back on the stack.
void Displacer::cut() {
    while (!polygons.empty()) {
        DisplacementPolygon p = std::move(polygons.last());
        polygons.pop();
        int n[3] = {p.edges[0].size(), p.edges[1].size(), p.edges[2].size()};
        if (n[0] == 2 && n[1] == 2 && n[2] == 2) {
            DisplacedFace face{{p.edges[0][0], p.edges[0][1], p.edges[1][1]},
                               {p.edgeVisible[0], p.edgeVisible[1], p.edgeVisible[2]}};
            faces.push(face);
            for (int j = 0; j < samples; ++j) {
                Pos q0 = displaced(vertices[face.vertices[0]], j);
                Pos q1 = displaced(vertices[face.vertices[1]], j);
                Pos q2 = displaced(vertices[face.vertices[2]], j);
                // The cross product is twice the triangle's area long, so larger faces weigh more
                // in the vertex normal.
                Dir weighted = cross(q1 - q0, q2 - q0);
                for (int i = 0; i < 3; ++i) vertexSample(vertices[face.vertices[i]].accumulatedNormal, j) += weighted;
            }
            for (Stack<int>& edge : p.edges) recycleEdge(edge);
            continue;
        }
        float length[3];
        for (int k = 0; k < 3; ++k) length[k] = (midPosition(p.edges[k].last()) - midPosition(p.edges[k][0])).length();
        int m = 0;
        // Most vertices wins, and the longer edge on a tie. The chosen edge thus has at least 3
        // entries, so mid lies strictly between its ends.
        if (n[1] > n[0] || (n[1] == n[0] && length[1] > length[0])) m = 1;
        if (n[2] > n[m] || (n[2] == n[m] && length[2] > length[m])) m = 2;
        int half = n[m] / 2;
        int mid = p.edges[m][half];
        int next = (m + 1) % 3, prev = (m + 2) % 3;
        int opposite = p.edges[next].last();
        // Segments per unit length around the outline, used to space the new inner edge alike.
        // Three sides of length 1 with 5 entries each give 12 / 3 = 4; over a distance of 0.866
        // that makes 3.46 - 1, truncated to 2 new vertices.
        float spacing = static_cast<float>(n[0] + n[1] + n[2] - 3) / (length[0] + length[1] + length[2]);
        int c = truncateCount(spacing * (midPosition(mid) - midPosition(opposite)).length() - 1.0f);
        int first = vertices.size();
        for (int j = 0; j < c; ++j) {
            int index = appendVertex();
            interpolateVertex(mid, opposite, static_cast<float>(j + 1) / static_cast<float>(c + 1), vertices[index]);
        }

        // Both slots are added before a and b are bound, since growing the array could leave a
        // reference dangling; p was moved out and is unaffected.
        int at = polygons.size();
        polygons.resize(at + 2);
        DisplacementPolygon& a = polygons[at];
        DisplacementPolygon& b = polygons[at + 1];
        Stack<int>& split = p.edges[m];
        a.edges[0] = takeEdge();
        a.edges[1] = takeEdge();
        b.edges[1] = takeEdge();
        b.edges[2] = takeEdge();
        a.edges[0].reserve(half + 1);
        for (int i = 0; i <= half; ++i) a.edges[0].push(split[i]);
        a.edges[1].reserve(c + 2);
        a.edges[1].push(mid);
        for (int j = 0; j < c; ++j) a.edges[1].push(first + j);
        a.edges[1].push(opposite);
        a.edges[2] = std::move(p.edges[prev]);
        a.edgeVisible[0] = p.edgeVisible[m];
        a.edgeVisible[1] = 0;
        a.edgeVisible[2] = p.edgeVisible[prev];

        b.edges[0] = std::move(p.edges[next]);
        b.edges[1].reserve(c + 2);
        b.edges[1].push(opposite);
        // The same vertices as in a, in reverse, which keeps the winding of both halves and leaves
        // no gap between them.
        for (int j = c - 1; j >= 0; --j) b.edges[1].push(first + j);
        b.edges[1].push(mid);
        b.edges[2].reserve(n[m] - half);
        for (int i = half; i < n[m]; ++i) b.edges[2].push(split[i]);
        b.edgeVisible[0] = p.edgeVisible[next];
        b.edgeVisible[1] = 0;
        b.edgeVisible[2] = p.edgeVisible[m];
        recycleEdge(split);
    }
}

// Vertex i, sample j is written at base + samples * i + j, so with 2 samples vertex 3 takes slots
// 6 and 7; the face loop computes its indices from that layout.
void Displacer::output(GeometryGroup& group) {
    const int vertexBase = group.vertices.size();
    const int normalBase = group.normals.size();
    const int mappingBase = group.mapIndices.size();
    const int channels = work.cornerMapCoords.size();
    const int count = vertices.size();
    group.vertices.reserve(vertexBase + count * samples);
    group.normals.reserve(normalBase + count * samples);
    group.mapIndices.reserve(mappingBase + count * channels);
    group.mapCoords.reserve(group.mapCoords.size() + count * channels);

    for (const DisplacedVertex& v : vertices) {
        for (int j = 0; j < samples; ++j) {
            group.vertices.push(displaced(v, j));
            const Dir& own = vertexSample(v.normal, j);
            const Dir& sum = vertexSample(v.accumulatedNormal, j);
            Dir a = sum == Dir::ZERO ? own : normalize(sum);
            const Dir& face = faceNormals[j];
            // Turning by the rotation from face to interpolated normal brings back smooth shading:
            // where the displaced surface stays parallel to the original face, a equals face and
            // the result is own.
            group.normals.push(face.isFinite() ? rotationBetween(face, own) * a : a);
        }
        float w = 1.0f - v.u - v.v;
        for (int ch = 0; ch < channels; ++ch) {
            const PosTriple& c = work.cornerMapCoords[ch];
            group.mapIndices.push(group.mapCoords.size());
            group.mapCoords.push(c[0] * v.u + c[1] * v.v + c[2] * w);
        }
    }

    TriangleData triangle;
    triangle.materialSlot = work.materialSlot;
    triangle.faceId = work.faceId;
    if (samples > 1) {
        triangle.vertexIndices.keys.resize(samples);
        triangle.normalIndices.keys.resize(samples);
    }
    // Saved and restored so that adding triangles here leaves the group's dirty flag as it was.
    const bool wasDirty = group.dirty;
    for (const DisplacedFace& face : faces) {
        for (int j = 0; j < samples; ++j) {
            IndexTriple vi, ni;
            for (int k = 0; k < 3; ++k) {
                vi[k] = vertexBase + samples * face.vertices[k] + j;
                ni[k] = normalBase + samples * face.vertices[k] + j;
            }
            vertexSample(triangle.vertexIndices, j) = vi;
            vertexSample(triangle.normalIndices, j) = ni;
        }
        for (int k = 0; k < 3; ++k)
            triangle.mapStarts[k] = channels > 0 ? mappingBase + channels * face.vertices[k] : -1;
        triangle.edgeVisible[0] = face.edgeVisible[1];
        triangle.edgeVisible[1] = face.edgeVisible[2];
        triangle.edgeVisible[2] = face.edgeVisible[0];
        group.addPrimitive(triangle);
    }
    group.dirty = wasDirty;
}

void Displacer::displaceGroup(GeometryGroup& group) {
    const int instanceCount = group.instances.size();
    Stack<AffineTm> transforms(instanceCount);
    transforms.resize(instanceCount);
    for (int i = 0; i < instanceCount; ++i) transforms[i] = group.instances[i]->objectToWorld(0.5f);

    const int queued = group.displacedQueue.size();
    const int before = group.primitives.size();
    for (int r = 0; r < queued; ++r) tessellate(group.displacedQueue[r], transforms.data(), instanceCount, group);
    if (queued > 0)
        DEBUG_PRINT("Executed displacement: " + Str::fromInt(queued) + " input polygons -> " +
                    Str::fromInt(group.primitives.size() - before) + " after");
    // The working copy of the last record must not keep its map alive.
    work.displacementMap.reset();
    // Emptying the queue keeps a later call from displacing the same records again.
    group.displacedQueue.resize(0);
    group.displacedQueue.reallocate(0);
}

void displaceChangedGroups(Scene& scene, const Abstract::Settings& settings) {
    std::unique_ptr<Displacer> displacer;
    for (GeometryGroup* group : scene.groupList()) {
        if (!group->dirty || group->displacedQueue.empty()) continue;
        // Built on first need, so a scene without queued records creates no camera here, and kept
        // for the groups that follow.
        if (!displacer) displacer = std::make_unique<Displacer>(settings, scene.camera);
        displacer->displaceGroup(*group);
    }
}

} // namespace Nuvela
