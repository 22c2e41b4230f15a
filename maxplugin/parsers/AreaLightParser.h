#pragma once
// The area light's translator (class `NuvelaLight`): its emitter becomes a geometry group of its
// own with an emissive native material.
#include "parsers/NodeTranslator.h"

namespace Nuvela {

class AreaLightTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    // Takes every area light; one that is off or cannot be rendered has said why by its name.
    bool translateRecord(NodeRecord& record) override;
    // The emitter and material of one light; false when it is off or cannot be rendered.
    bool translateAreaLight(NodeRecord& record);
    // Area lights translated into emitters (light sources without a scene light).
    int emitterCount() const { return emitters_; }

private:
    int emitters_ = 0;
};

} // namespace Nuvela
