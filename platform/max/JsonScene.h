#pragma once
// JSON scenes: nodes, objects, materials and maps by class name, parameters by internal name.
// The format is described for users in docs/scenes.md.
#include <string>
#include <vector>

#include "MaxTypes.h"

class INode;
class Texmap;
class ReferenceTarget;

namespace host {

// What a scene file says beyond its nodes. Objects named here belong to the caller, who
// releases them (DeleteMe) when it keeps none of them.
struct SceneGlobals {
    ReferenceTarget* renderer = nullptr;
    Texmap* environment = nullptr;
    bool useEnvironment = true;
    bool hasBackground = false;
    Color background {0.f, 0.f, 0.f};
    int width = 0, height = 0;
    // Render region in pixels (left, top, right, bottom; right and bottom exclusive, top-left
    // origin); empty for the whole image.
    Box2 region;
    // Render elements, in the order given.
    std::vector<ReferenceTarget*> elements;
};

// Loads a JSON scene below the root. Nothing changes on failure; the error names the file,
// the place in it (a path such as nodes[2].object.params.radius, or line and column for a
// syntax error) and what is wrong. Relative file names (images, OBJ meshes) are taken
// from the scene file's folder (baseDir for text).
bool loadJsonScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes = nullptr, SceneGlobals* globals = nullptr);
bool loadJsonSceneText(const char* text, size_t size, const std::wstring& fileName, const std::wstring& baseDir, std::wstring& error,
                       std::vector<INode*>* topNodes = nullptr, SceneGlobals* globals = nullptr);

// Imports an OBJ file as one node holding an editable mesh (named after the file), with a
// standard material per "usemtl" name (a multi/sub-object material when there are several).
bool importObjScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes = nullptr);

} // namespace host
