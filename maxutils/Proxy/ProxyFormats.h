#pragma once
// The proxy's mesh files: ".nmesh" (binary, the default), ".nbin" (older chunked binary) and a
// subset of OBJ. Writers are fed section by section (".nmesh" takes the whole mesh at once) and
// write to a temporary file beside the target that `commit` renames into place; a writer
// deleted without `commit` removes its temporary file, so an existing file stays whole.
// Readers check every count and index against the file and fill the mesh only when the whole
// file parsed.
#include <cstdint>
#include <memory>
#include <string_view>

#include "Mesh.h"
#include "base/Object.h"
#include "base/String.h"
#include "math/Pos.h"

namespace Nuvela {

inline constexpr std::uint32_t NMESH_MAGIC = 0xABCDEF00u;
inline constexpr std::uint32_t NMESH_NORMALS_MARKER = 0x42CC42CCu;
inline constexpr std::uint32_t NMESH_MAPS_MARKER = 0xB00B00B0u;
inline constexpr std::uint32_t NMESH_FACES_MARKER = 0xCAAC00CAu;
inline constexpr std::uint32_t NMESH_END_MARKER = 0xFEDCBA11u;

// Section kinds of the section writers and chunk kinds of ".nbin".
enum MeshSection : int { SECTION_VERTICES = 0, SECTION_NORMALS = 1, SECTION_TEXTURE_VERTICES = 2, SECTION_FACES = 3 };

namespace Abstract {

class FileFormat : public Polymorphic {
public:
    ~FileFormat() override;
    virtual void beginSection(int kind, int count) = 0;
    virtual void writeVector(const Pos& value) = 0;
    virtual void writeFace(const int vertices[3], const int normals[3], const int textureVertices[3],
                           unsigned short materialId) = 0;
    // Flushes and renames the finished file into place; throws the file exception when a write
    // fell short. Not a virtual slot of the interface: every writer shares it.
    void commit();

protected:
    explicit FileFormat(const String& path);
    // Checked write of raw bytes.
    void put(const void* data, std::size_t size);
    void put(std::string_view text) { put(text.data(), text.size()); }
    const String& path() const { return path_; }

private:
    String path_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
};

} // namespace Abstract

class NMeshFormat final : public Abstract::FileFormat {
public:
    explicit NMeshFormat(const String& path) : FileFormat(path) {}
    void beginSection(int kind, int count) override;
    void writeVector(const Pos& value) override;
    void writeFace(const int vertices[3], const int normals[3], const int textureVertices[3], unsigned short materialId) override;
    // Completes the mesh's specified normals, then writes the whole file.
    void writeMesh(Mesh& mesh);
};

class NBinFormat final : public Abstract::FileFormat {
public:
    explicit NBinFormat(const String& path) : FileFormat(path) {}
    void beginSection(int kind, int count) override;
    void writeVector(const Pos& value) override;
    void writeFace(const int vertices[3], const int normals[3], const int textureVertices[3], unsigned short materialId) override;
};

class ObjFormat final : public Abstract::FileFormat {
public:
    explicit ObjFormat(const String& path);
    void beginSection(int kind, int count) override;
    void writeVector(const Pos& value) override;
    void writeFace(const int vertices[3], const int normals[3], const int textureVertices[3], unsigned short materialId) override;

private:
    int kind_ = -1;
    unsigned short lastMaterial_ = 65535;
};

// ".obj" gives an ObjFormat, ".nbin" an NBinFormat, anything else an NMeshFormat (exact,
// case-sensitive suffix). Throws the file exception when the file cannot be created.
std::unique_ptr<Abstract::FileFormat> createMeshWriter(const String& path);

// Writes a mesh through a writer: NMeshFormat takes it whole; the section writers get the
// vertices, the normalised specified normals, the texture vertices when there are any, and the
// faces. Completes the mesh's specified normals.
void writeMeshTo(Abstract::FileFormat& writer, Mesh& mesh);
// createMeshWriter, writeMeshTo and commit: the file at `path` is replaced only when the whole
// mesh was written.
void writeProxyMesh(const String& path, Mesh& mesh);

// Reads a mesh file chosen by its suffix as createMeshWriter does; bounds gets the minimum and
// maximum corner of the vertices (empty: +inf/-inf). Throws the file exception (code 456) when
// the file cannot be read, code 123 with the format's message when it does not parse; mesh is
// then unchanged.
void readProxyMesh(Mesh& mesh, const String& path, Pos bounds[2]);
void readNMesh(Mesh& mesh, const String& path, Pos bounds[2]);
void readNBin(Mesh& mesh, const String& path, Pos bounds[2]);
void readObj(Mesh& mesh, const String& path, Pos bounds[2]);

// The same parsers over file contents in memory (the file readers and the fuzz targets).
void parseNMesh(Mesh& mesh, std::string_view data, Pos bounds[2]);
void parseNBin(Mesh& mesh, std::string_view data, Pos bounds[2]);
void parseObj(Mesh& mesh, std::string_view data, Pos bounds[2]);

// Throws code 123 "File is not valid nuvela binary mesh" unless condition holds.
void requireValidMeshFile(bool condition);

} // namespace Nuvela
