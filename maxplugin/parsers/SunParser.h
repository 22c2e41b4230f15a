#pragma once
// The renderer's sun and sky as the core scene holds them: the one sun record, filled from a
// standalone sun node or the sun of a daylight system, shaped by the scene's sky map.
#include <set>
#include <utility>
#include <vector>

#include "MaxTypes.h"
#include "math/Dir.h"
#include "parsers/NodeTranslator.h"

class IDaylightSystem2;
class Texmap;

namespace Nuvela {

class SkyTex;
class SunObject;

// The translator of sun objects and of daylight systems with one.
class SunTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    // Sun objects and daylight systems with a sun: true when the record was one of them.
    bool translateRecord(NodeRecord& record) override { return translateSunNode(record); }
    bool translateSunNode(NodeRecord& record);
    // Fills the scene's sun record; daylight is null for a standalone sun.
    void translateSun(NodeRecord& record, SunObject* sun, IDaylightSystem2* daylight);
    // The node of the last translated sun.
    INode* sunNode() const { return sunNode_; }
    // When node is the sun's: the scene's sun goes out and the node is forgotten (it is
    // translated again, removed, switched off or hidden). Answers whether it was.
    bool forgetSun(INode* node);
    // Forgets the suns met by an earlier walk.
    void startWalk();
    // Reports each sun node met that is neither standalone nor the sun of a daylight system
    // met: nothing renders it.
    void reportDetachedSuns();

private:
    INode* sunNode_ = nullptr;
    // Sun nodes that are no standalone suns, and the suns of the daylight systems, of a walk.
    std::vector<std::pair<INode*, SunObject*>> detachedSuns_;
    std::set<SunObject*> daylightSuns_;
};

// Direction to a sun from its rotation and height (degrees): height 0 is the zenith, 90 the
// horizon.
Dir sunDirection(SunObject* sun, TimeValue t);

// The first sky map in a map tree (the map itself or a switched-on sub-map), null when none.
SkyTex* findSkyTex(Texmap* map);

// Ratio of the sun disc's solid angle at size 1 to its solid angle at `size`: a bigger disc is
// dimmer by this factor, so that its power stays the same.
float sunDiscFactor(float size);

} // namespace Nuvela
