#pragma once
// One record per geometry group the scene translation made: the nodes whose instances the group
// holds, the nodes whose materials they wear and, for an area light's emitter, what it was
// written from. The records are owned here; a group is deleted only with its record, so no
// record outlives its group.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class INode;

namespace Nuvela {

class IGeometryGroup;
class IScene;

// What an emitter's primitives and instance transform were written from (bit for bit), and its
// emitting area.
struct EmitterShape {
    std::vector<std::uint32_t> words;
    float area = 0.f;
};

// A run of a group's instances, in order, that wear one node's materials; a null node: materials
// that cannot be given again in place.
struct MaterialSource {
    INode* node;
    int instances;
};

struct GeometryRecord {
    IGeometryGroup* group = nullptr;
    // The nodes whose instances the group holds, each once, in the order they were added.
    std::vector<INode*> nodes;
    // Per instance, in runs; empty for a group whose materials are not given again in place.
    std::vector<MaterialSource> materialSources;
    // Set for an area light's emitter.
    std::unique_ptr<EmitterShape> emitter;
    // The order of making; records are ordered by it, never by address.
    std::uint64_t serial = 0;
};

class GeometryRecords {
public:
    explicit GeometryRecords(IScene& scene) : scene_(scene) {}
    GeometryRecords(const GeometryRecords&) = delete;
    GeometryRecords& operator=(const GeometryRecords&) = delete;

    // A new group in the scene, holding owner's instances.
    GeometryRecord& create(INode* owner);
    void addNode(GeometryRecord& record, INode* node);
    // Deletes the record's group from the scene, and the record with every mention of it.
    void erase(GeometryRecord& record);
    // The node's records in the order they were made (a copy: erasing them leaves it whole).
    std::vector<GeometryRecord*> ofNode(INode* node) const;
    // Per node, the groups of its records.
    std::map<INode*, std::set<IGeometryGroup*>> groupsByNode() const;

private:
    IScene& scene_;
    std::uint64_t nextSerial_ = 0;
    std::map<std::uint64_t, std::unique_ptr<GeometryRecord>> records_;
    // Each node's records, one entry a record.
    std::unordered_multimap<INode*, GeometryRecord*> byNode_;
};

} // namespace Nuvela
