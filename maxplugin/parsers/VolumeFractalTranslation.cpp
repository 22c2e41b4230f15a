// The utility plug-in's volume fractal object: one fractal primitive in a geometry group of
// its own, with the node's materials.
#include "FractalObject/FractalPb.h"
#include "INode.h"
#include "Object.h"
#include "maxApi/RenderParams.h"
#include "parsers/SceneParser.h"
#include "parsers/VolumeFractalTranslation.h"

namespace Nuvela {

void VolumeFractalTranslator::translateVolumeFractal(NodeRecord& record) {
    ::Object* object = record.object;
    if (!object) return;
    parser_.fillMaterials(record);
    // Without a material the fractal would render as nothing.
    if (record.materials.size() == 0) {
        parser_.reportEmptyMultiMaterial(record);
        return;
    }
    IGeometryGroup* group = parser_.createGroup(record.ownerNode).group;
    IInstance* instance = group->createInstance(record.transform, nodeHandle(record.ownerNode), parser_.createInstanceData(record));
    if (!instance) return;
    instance->setNodeOrder(nodeOrder(record.ownerNode));
    Interval valid = FOREVER;
    VolumeFractalData data = readVolumeFractalData(object->GetParamBlock(0), parser_.params().time, valid);
    // The object's record names no slot; the core draws a primitive only with a material, so
    // the fractal takes the node's first one.
    data.materialSlot = 0;
    for (int i = 0; i < record.materials.size(); ++i) instance->addMaterial(record.materials[i].materials);
    group->addPrimitive(data);
}

} // namespace Nuvela
