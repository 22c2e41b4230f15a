#pragma once
// Writes the scene below the root as a JSON scene that loadJsonScene reads back: each node with
// its flags, transform and visibility (or their keys), object offset, its object (with its
// modifiers) and its material; every object by class name with the parameters of its blocks (or
// their keys), by internal name. Materials and maps go into the file's "materials" and "maps",
// objects that several nodes hold into "objects", under made-up names. What the format cannot
// say (parameters of kinds a file cannot set or name) is left out.
#include <string>

namespace host {

// False with error set when the scene has two nodes of one name (references are by name).
bool writeJsonSceneText(std::string& out, std::wstring& error);
// Writes the file through a temporary beside it; an existing file stays whole on failure.
bool saveJsonScene(const std::wstring& path, std::wstring& error);

} // namespace host
