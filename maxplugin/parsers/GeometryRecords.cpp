/*
 * Keeps the owning map from serial to record in step with the lookup from node to records, and
 * both in step with the scene's groups. create makes a group, files its record and links the owner
 * through addNode; erase undoes all three. The lookup holds plain pointers into the owning map, so
 * a record's links must go before the record does.
 */
#include "parsers/GeometryRecords.h"

#include <algorithm>

#include "scene/IScene.h"

namespace Nuvela {

GeometryRecord& GeometryRecords::create(INode* owner) {
    auto record = std::make_unique<GeometryRecord>();
    record->serial = nextSerial_++;
    record->group = scene_.createGeometryGroup();
    GeometryRecord& made = *records_.emplace(record->serial, std::move(record)).first->second;
    addNode(made, owner);
    return made;
}

void GeometryRecords::addNode(GeometryRecord& record, INode* node) {
    auto [first, last] = byNode_.equal_range(node);
    for (auto it = first; it != last; ++it)
        if (it->second == &record) return;
    record.nodes.push_back(node);
    byNode_.emplace(node, &record);
}

void GeometryRecords::erase(GeometryRecord& record) {
    for (INode* node : record.nodes) {
        auto [first, last] = byNode_.equal_range(node);
        for (auto it = first; it != last; ++it)
            if (it->second == &record) {
                // The iterator is invalid after this, so the loop has to stop; addNode allows one
                // entry per node and record, so no second one remains.
                byNode_.erase(it);
                break;
            }
    }
    scene_.deleteGeometryGroup(record.group);
    records_.erase(record.serial);
}

std::vector<GeometryRecord*> GeometryRecords::ofNode(INode* node) const {
    std::vector<GeometryRecord*> held;
    auto [first, last] = byNode_.equal_range(node);
    for (auto it = first; it != last; ++it) held.push_back(it->second);
    // The lookup's own order is not the making order, hence the sort by serial.
    std::sort(held.begin(), held.end(), [](const GeometryRecord* a, const GeometryRecord* b) { return a->serial < b->serial; });
    return held;
}

std::map<INode*, std::set<IGeometryGroup*>> GeometryRecords::groupsByNode() const {
    std::map<INode*, std::set<IGeometryGroup*>> out;
    for (const auto& [node, record] : byNode_) out[node].insert(record->group);
    return out;
}

} // namespace Nuvela
