#pragma once
// Wavefront OBJ import into triangle meshes.
#include <string>
#include <vector>

class Mesh;

namespace host {

// Reads OBJ text into a mesh: polygons become triangle fans (inner edges invisible),
// "vt" coordinates go to map channel 1, "vn" normals become specified normals, "s" sets
// smoothing groups and each "usemtl" name a material id (in order of first use, names in
// materialNames). Negative indices count from the end. On error (a line that cannot be
// read, an index out of range, more elements than an int holds) the mesh is untouched and
// error names the line; text without a single face is refused as holding no geometry.
bool parseObj(const char* text, size_t size, Mesh& mesh, std::wstring& error, std::vector<std::wstring>* materialNames = nullptr);
// The same for a file; error starts with the file name.
bool importObj(const std::wstring& path, Mesh& mesh, std::wstring& error, std::vector<std::wstring>* materialNames = nullptr);

} // namespace host
