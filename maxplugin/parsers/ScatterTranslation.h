#pragma once
// The translator of the Nuvela scatter (class `NScatter`).
#include "parsers/NodeTranslator.h"

namespace Nuvela {

class ScatterTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    bool takeNode(INode* node) override { return translateScatterNode(node); }
    // The node's instances become instances of one geometry group per scattered object; false
    // when the node is no scatter.
    bool translateScatterNode(INode* node);
};

} // namespace Nuvela
