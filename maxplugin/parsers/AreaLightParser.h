#pragma once
// The area light's translator (class `NuvelaLight`): its emitter becomes a geometry group of its
// own with an emissive native material.
#include <cstdint>
#include <map>
#include <vector>

#include "parsers/NodeTranslator.h"

namespace Nuvela {

class IGeometryGroup;

class AreaLightTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    // Takes every area light; one that is off or cannot be rendered has said why by its name.
    bool translateRecord(NodeRecord& record) override;
    // The emitter and material of one light; false when it is off or cannot be rendered.
    bool translateAreaLight(NodeRecord& record);
    // Gives the light's emitter, made by translateAreaLight, its material again where the light
    // moves no vertex of it (its colour, intensity or visibility changed, say): the group, its
    // primitives and instance stay. False (nothing changed) when the emitter would differ.
    bool refreshAreaLight(NodeRecord& record, IGeometryGroup& group);
    // The group is deleted.
    void forgetGroup(IGeometryGroup* group) { shapes_.erase(group); }
    // Area lights translated into emitters (light sources without a scene light).
    int emitterCount() const { return emitters_; }

private:
    // Per emitter group: what its primitives and instance transform were written from (bit for
    // bit) and its emitting area. The parser says which light a group belongs to.
    struct EmitterShape {
        std::vector<std::uint32_t> words;
        float area = 0.f;
    };
    // The light's emitter into a new group, or (kept not null, made from keptShape) its material
    // into the kept group.
    bool emit(NodeRecord& record, IGeometryGroup* kept, const EmitterShape* keptShape);
    int emitters_ = 0;
    std::map<IGeometryGroup*, EmitterShape> shapes_;
};

} // namespace Nuvela
