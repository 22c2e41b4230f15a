#pragma once
// The area light's translator (class `NuvelaLight`): its emitter becomes a geometry group of its
// own with an emissive native material.
#include "parsers/NodeTranslator.h"

namespace Nuvela {

struct GeometryRecord;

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
    bool refreshAreaLight(NodeRecord& record, GeometryRecord& emitter);
    // Area lights translated into emitters (light sources without a scene light).
    int emitterCount() const { return emitters_; }

private:
    // The light's emitter into a new group, or (kept not null) its material into the kept
    // emitter.
    bool emit(NodeRecord& record, GeometryRecord* kept);
    int emitters_ = 0;
};

} // namespace Nuvela
