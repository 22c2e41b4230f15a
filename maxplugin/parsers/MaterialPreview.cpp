/*
 * Prepares the request for the material editor's sample render. It sizes the sample object found
 * below the scene root, translates the materials of that root node through a short-lived
 * SceneParser, and passes both to the core, which builds the scene.
 */
#include "core/MaxEnvironment.h"
#include "parsers/MaterialPreview.h"

#include <algorithm>
#include <cmath>

#include "INode.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "preview/MaterialPreviewScene.h"
#include "parsers/SceneParser.h"

namespace Nuvela {

namespace {

constexpr int MAT_EDITOR_QUALITY = 1027;

} // namespace

INode* findFirstMeshNode(INode* node) {
    // Children before their parent.
    return host::walkBelow(node, {}, [](INode* n) {
        ::Object* object = n->GetObjectRef();
        // Stopping the walk makes this node the result, so the first convertible object wins.
        return object && object->CanConvertToType(triObjectClassID) ? host::WalkStep::stop : host::WalkStep::next;
    });
}

float previewObjectSize(INode* root) {
    INode* node = findFirstMeshNode(root);
    if (!node) return 1.f;
    ::Object* object = node->GetObjectRef();
    // Time 0 is used for both the box and the face count, so the size doesn't follow the frame
    // being rendered.
    Box3 box;
    object->GetLocalBoundBox(0, node, nullptr, box);
    const Point3 e(std::fabs(box.pmax.x - box.pmin.x), std::fabs(box.pmax.y - box.pmin.y), std::fabs(box.pmax.z - box.pmin.z));
    int faces = 0, verts = 0;
    object->PolygonCount(0, faces, verts);
    // Half the largest extent, scaled: a largest side of 20 gives 1.55 * 20 * 0.5 = 15.5.
    if (faces == 12) return 1.55f * std::max({e.x, e.y, e.z}) * 0.5f;
    // The depth below the local origin: a lowest z of -10 gives 10.
    if (faces == 840) return -box.pmin.z;
    return 1.33f * e.z * 0.5f;
}

IScene* buildMaterialPreviewScene(RenderContext& context, RenderParams& params) {
    MaterialPreviewParams request;
    request.size = previewObjectSize(params.scene);
    request.quality = settingFloat(*context.settings, MAT_EDITOR_QUALITY, 1.f);
    request.checkerBackground = params.rendParams.envMap != nullptr;
    request.objectKind = 0;
    {
        // The parser is destroyed at the end of this block, before the core call; only what was
        // pushed into request goes on.
        SceneParser parser(context, params);
        NodeRecord record;
        record.node = record.ownerNode = params.scene;
        parser.fillMaterials(record);
        for (int i = 0; i < record.materials.size(); ++i) request.materials.push(record.materials[i].materials);
    }
    return context.core->createMaterialPreviewScene(request, *context.settings);
}

} // namespace Nuvela
