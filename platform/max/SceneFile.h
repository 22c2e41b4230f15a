#pragma once
// Scene files (.max): every object reachable from the scene's nodes in one table, each with
// its class, its own chunks and its references as table indices, then the scene globals.
#include <string>
#include <vector>

#include "ChunkIO.h"
#include "MaxTypes.h"
#include "Ref.h"

class INode;

namespace host {

struct SceneGlobals;

constexpr uint32_t kSceneMagic = 0x58414D4E; // "NMAX"
constexpr uint32_t kSceneVersion = 1;

// How a saved scene writes its objects' text parameters (unset: as they are stored).
using SavedTextFunction = ChunkWriter::TextFunction;

// The scene below the root node as bytes. False (with error) when an object fails to save.
bool saveSceneBytes(std::vector<uint8_t>& bytes, std::wstring& error, const SavedTextFunction& texts = {});
// Replaces nothing on failure: the loaded nodes are linked below the root only when the
// whole file loaded. Every count, index and class in the file is checked.
bool loadSceneBytes(const std::vector<uint8_t>& bytes, std::wstring& error, std::vector<INode*>* topNodes = nullptr);

bool saveScene(const std::wstring& path, std::wstring& error, const SavedTextFunction& texts = {});
// A file name as this process finds it, made absolute: as stored (from the working folder) when
// that names a file, else beside the current scene file when it is there, else as stored. The
// empty name and names with a drive letter stay as they are.
std::wstring absoluteFileName(const std::wstring& stored);
// The SavedTextFunction of a copy opened by another process in another folder: file names
// (TYPE_FILENAME) absolute, every other text as stored.
std::wstring absoluteFileNames(IParamBlock2* pb, ParamID id, ParamType2 type, const std::wstring& stored);
// Loads a scene file by its extension: ".max" (this binary format), ".json" (a JSON scene) or
// ".obj" (an OBJ mesh). globals receives what a JSON scene says beyond its nodes.
bool loadScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes = nullptr,
               SceneGlobals* globals = nullptr);

// The .max file the scene was last read from or written back to, remembered by what it held:
// a write-back over that file checks first that no other program wrote or replaced it since.
void rememberSceneFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
// False with the reason when path is that file and it no longer holds what it held then.
bool sceneFileUnchanged(const std::wstring& path, std::wstring* why);

// Deletes every node below the root.
void clearScene();

// The file names (TYPE_FILENAME values) of the objects a saved scene holds, as stored, each once.
std::vector<std::wstring> sceneFileNames();

// The auxiliary files of the scene's objects (FILE_ENUM_* flags), in node order, each once.
std::vector<std::wstring> sceneAuxFiles(DWORD flags = FILE_ENUM_ALL);

} // namespace host
