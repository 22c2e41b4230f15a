#pragma once
// The translator of the utility plug-in's volume fractal object (class `NFractal`).
#include "parsers/NodeTranslator.h"

namespace Nuvela {

class VolumeFractalTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    bool translateRecord(NodeRecord& record) override {
        translateVolumeFractal(record);
        return true;
    }
    // One fractal primitive in a group of its own, with the node's materials.
    void translateVolumeFractal(NodeRecord& record);
};

} // namespace Nuvela
