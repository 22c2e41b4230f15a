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
    if (record.nodes.insert(node).second) byNode_[node].push_back(&record);
}

void GeometryRecords::erase(GeometryRecord& record) {
    for (INode* node : record.nodes) {
        auto found = byNode_.find(node);
        if (found == byNode_.end()) continue;
        std::vector<GeometryRecord*>& held = found->second;
        held.erase(std::remove(held.begin(), held.end(), &record), held.end());
        if (held.empty()) byNode_.erase(found);
    }
    scene_.deleteGeometryGroup(record.group);
    records_.erase(record.serial);
}

std::vector<GeometryRecord*> GeometryRecords::ofNode(INode* node) const {
    auto found = byNode_.find(node);
    return found == byNode_.end() ? std::vector<GeometryRecord*> {} : found->second;
}

std::map<INode*, std::set<IGeometryGroup*>> GeometryRecords::groupsByNode() const {
    std::map<INode*, std::set<IGeometryGroup*>> out;
    for (const auto& [node, held] : byNode_)
        for (const GeometryRecord* record : held) out[node].insert(record->group);
    return out;
}

} // namespace Nuvela
