#pragma once
#include <cstdint>
#include <memory>

#include "base/Stack.h"
#include "math/AffineTm.h"
#include "math/Matrix33.h"
#include "scene/AnimatedValue.h"
#include "scene/DisplacementContext.h"
#include "scene/NormalLimit.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

class CameraParams;
class GeometryGroup;
class Scene;
namespace Abstract {
class Camera;
class Map;
class Settings;
} // namespace Abstract

// The four displacement settings.
struct DisplacementSettings {
    bool useProjectionSize = true;
    // Largest edge on the image, pixels.
    float maxProjectSize = 2.0f;
    // Largest edge in world units.
    float maxWorldSize = 1.0f;
    // Most new vertices per source edge.
    std::int32_t maxSubdiv = 100;

    // displace.useProjectionSize, displace.maxProjectSize, displace.maxWorldSize, displace.maxSubdiv.
    static DisplacementSettings read(const Abstract::Settings& settings);
};

// A vertex of the record being tessellated: one position and normal per motion sample (a
// constant with one sample), its weights on the source triangle and the map's value there.
struct DisplacedVertex {
    AnimatedValue<Pos> position;
    AnimatedValue<Dir> normal;
    // Weights of corner 0 and corner 1; corner 2 has 1 - u - v.
    float u = 0.0f;
    float v = 0.0f;
    float height = 0.0f;
    // Area-weighted sum of the displaced faces' normals around the vertex, per sample.
    AnimatedValue<Dir> accumulatedNormal;
};

// A polygon still to be cut: edge k runs from corner k to corner k + 1 (both included).
struct DisplacementPolygon {
    Stack<int> edges[3];
    std::uint8_t edgeVisible[3] = {0, 0, 0};
};

// A finished triangle; edge 0 runs from the first to the second vertex.
struct DisplacedFace {
    std::int32_t vertices[3];
    std::uint8_t edgeVisible[3];
};

// Turns queued displaced-triangle records into ordinary triangles of their group: each source
// edge is split by its size on the image or in the world, the polygon is cut into triangles and
// every vertex is moved along its normal by the displacement map. Lives for one geometry build;
// single-threaded.
class Displacer : public Noncopyable {
public:
    // Limit of how far a corner normal may lean away from the face normal (85.5 degrees).
    static constexpr float NORMAL_LIMIT_ANGLE = 1.4922565f;

    // Reads the settings and makes the camera (depth of field off) from the description.
    Displacer(const Abstract::Settings& settings, const CameraParams& cameraParams);
    // The camera may be null when useProjectionSize is off.
    Displacer(const DisplacementSettings& settings, std::unique_ptr<Abstract::Camera> camera, const Pos& cameraOrigin);
    ~Displacer();

    // The displacement pass of one group: tessellates every queued record in queue order and
    // empties the queue (a map goes with the last record that holds it).
    // With no instance the records are displaced unscaled and their edges are not split.
    void displaceGroup(GeometryGroup& group);

    // One record; transforms are the group's object-to-world transforms at mid-shutter.
    void tessellate(const DisplacedTriangleData& record, const AffineTm* transforms, int transformCount,
                    GeometryGroup& group);

    // New vertices for the edge between vertices a and b: symmetric in a and b.
    int countEdgeSplits(int a, int b, const AffineTm* transforms, int transformCount) const;
    // The vertex at fraction x from a to b; evaluates the map there.
    void interpolateVertex(int a, int b, float x, DisplacedVertex& out);

    const DisplacementContext& getContext() const { return context; }

private:
    // Appends a vertex to the list and returns its index.
    int appendVertex();
    // Vertex index at fraction x from a to b, computed from the lower-ordered end so that two
    // records sharing the edge make identical vertices.
    int appendEdgeVertex(int a, int b, int j, int count);
    void evaluateHeight(DisplacedVertex& vertex);
    Pos midPosition(int vertex) const;
    Dir midNormal(int vertex) const;
    // Displaced position of a vertex at sample j.
    Pos displaced(const DisplacedVertex& vertex, int j) const;
    // Edge lists are recycled between polygons to spare allocations.
    Stack<int> takeEdge();
    void recycleEdge(Stack<int>& edge);
    void cut();
    void output(GeometryGroup& group);

    std::unique_ptr<Abstract::Camera> camera;
    DisplacementContext context;
    DisplacedTriangleData work;
    NormalLimit normalLimit;
    std::int32_t maxSubdiv;
    float maxEdgeSize;
    bool useProjectionSize;
    Stack<DisplacedVertex> vertices;
    Stack<DisplacementPolygon> polygons;
    Stack<DisplacedFace> faces;
    Stack<Stack<int>> spareEdges;
    // Motion samples of the record, its face normal per sample, and the scaled displacements.
    int samples = 1;
    Stack<Dir> faceNormals;
    float minimum = 0.0f;
    float maximum = 0.0f;
    // The inverse of each instance transform, for normals.
    Stack<AffineTm> inverses;
};

// The rotation by the angle between the unit vectors from and to, about their cross product;
// the identity when they (nearly) agree.
Matrix33 rotationBetween(const Dir& from, const Dir& to);

// Displaces the queued records of every changed group of the scene. The displacer (and its
// camera) is made only when some changed group has queued records.
void displaceChangedGroups(Scene& scene, const Abstract::Settings& settings);

} // namespace Nuvela
