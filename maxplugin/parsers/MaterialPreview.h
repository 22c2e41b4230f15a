#pragma once
// The material editor's sample render built on the core's own preview scene.
class INode;

namespace Nuvela {

struct RenderContext;
class RenderParams;
class IScene;

// The first node below node (children first, depth first, then node itself) whose object can
// become a triangle mesh; null when there is none.
INode* findFirstMeshNode(INode* node);
// The size of the sample object below root, by its face count and bounding box at time 0;
// 1 when there is no mesh below root.
float previewObjectSize(INode* root);
// The core's preview scene carrying the material editor's sample materials; owned by the caller.
IScene* buildMaterialPreviewScene(RenderContext& context, RenderParams& params);

} // namespace Nuvela
