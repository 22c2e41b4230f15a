#pragma once
// The JSON scene loader's shared pieces: the document's places for messages and the loader of
// values, objects and the file's dictionaries. Only the JsonScene*.cpp files include this.
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Excerpt.h"
#include "FunctionPublishing.h"
#include "JsonScene.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "Ref.h"

class Mesh;

namespace host::jsonscene {

using json = nlohmann::json;

// Deepest nesting of arrays and objects a scene may have, and of maps and materials that name
// each other: the loader follows them recursively, and a chain of thousands would overflow the
// stack.
constexpr int kMaxNesting = 256;

std::wstring wide(const std::string& s);

struct JsonError {
    std::wstring where;
    std::wstring what;
};

// A place in the document, for messages.
class Path {
public:
    std::wstring str() const { return parts_.empty() ? L"(top)" : parts_; }
    struct Scope {
        Path& p;
        size_t len;
        ~Scope() { p.parts_.resize(len); }
    };
    Scope key(const std::string& k) {
        const size_t len = parts_.size();
        parts_ += (parts_.empty() ? L"" : L".") + excerpt(k);
        return Scope {*this, len};
    }
    Scope index(size_t i) {
        const size_t len = parts_.size();
        parts_ += L"[" + std::to_wstring(i) + L"]";
        return Scope {*this, len};
    }

private:
    std::wstring parts_;
};

class Loader {
public:
    Loader(const std::wstring& baseDir) : baseDir_(baseDir) {}

    [[noreturn]] void fail(const std::wstring& what) { throw JsonError {path_.str(), what}; }

    // Values (JsonSceneValues.cpp).
    void requireObject(const json& j, const wchar_t* what);
    // Every key of j must be one of the allowed ones (catches misspelt keys).
    void onlyKeys(const json& j, std::initializer_list<const char*> allowed);
    float number(const json& j);
    int integer(const json& j, long long lo, long long hi);
    // A list of exactly n whole numbers in lo .. hi; anything else fails with `expected`.
    std::vector<int> integers(const json& j, size_t n, long long lo, long long hi, const std::wstring& expected);
    bool boolean(const json& j);
    std::wstring string(const json& j);
    Point3 point3(const json& j);
    TimeValue time(const json& key);
    std::wstring resolve(const std::wstring& file);
    // Transforms: 4 rows of 3 numbers, or position / rotation (quaternion x, y, z, w) or
    // rotationDegrees (x, y, z, applied in that order) / scale.
    Matrix3 transform(const json& j);
    std::vector<Point3> points(const json& j);
    // Triangles: verts, faces (vertex indices), and per face optional smoothingGroups,
    // materialIds and edgeVisibility (three booleans); uvs with uvFaces for map channel 1.
    void mesh(const json& j, Mesh& out);
    // A list of keys `[{"frame" or "time", <field>}, ...]`: each key's time and field to set, in
    // the file's order. Keys are taken as given: before the first key its value holds.
    void eachKey(const json& keys, const char* field, bool emptyAllowed, const std::function<void(TimeValue, const json&)>& setKey);
    // An animated value `{"keys": [{"frame" or "time", "value"}, ...]}`.
    void keyList(const json& v, const std::function<void(TimeValue, const json&)>& setKey);

    // Objects and their parameters (JsonSceneObjects.cpp).
    // An object of class j["class"] of the given super class (0: any).
    ReferenceTarget* object(const json& j, SClass_ID sclass);
    // Converts one JSON value for a parameter of type `type` (a table's element type).
    FPValue value(const json& v, ParamType2 type, const ParamDef& pd);
    void set(ReferenceTarget* t, const std::wstring& name, const FPValue& fv, TimeValue time, int tabIndex);
    void param(ReferenceTarget* t, const std::wstring& name, const json& v);
    // A reflectance colour of a material or map above 1 (most likely a 0-255 colour) makes a
    // surface give back more light than it receives: it loads, with a warning. Emission colours
    // (self-illumination) may exceed 1.
    void checkAlbedo(ReferenceTarget* t, const std::wstring& name, ParamType2 type, const json& v);

    // The file's dictionaries of named objects: "maps", "materials" and "objects" (objects that
    // several nodes hold) (JsonSceneNamed.cpp).
    enum class Dict { Maps, Materials, Objects };
    static const char* dictKey(Dict d) { return d == Dict::Maps ? "maps" : d == Dict::Materials ? "materials" : "objects"; }
    // A reference value: null, an inline object, or the name of a material or map of the
    // file's "materials" and "maps".
    ReferenceTarget* reference(const json& v, SClass_ID sclass);
    // The map, material or object of that name in the file's dictionary, made on first use
    // (null when there is none).
    ReferenceTarget* named(const std::string& key, Dict d);

    // The dictionaries of the document, by Dict.
    const json* docs[3] = {};
    std::vector<std::string> making_;

    struct PendingNode {
        IParamBlock2* pb;
        ParamID id;
        int tabIndex;
        std::wstring node;
        std::wstring where;
    };

    ReferenceHolder holder;
    // What the dictionaries made, by Dict and name.
    std::map<std::wstring, ReferenceTarget*> made_[3];
    std::vector<PendingNode> pendingNodes;
    // Warnings about values that load but are likely mistakes; logged when the scene loads.
    std::vector<std::wstring> warnings;
    int ticksPerFrame = 160;
    Path path_;

private:
    std::wstring baseDir_;
};

// Named maps, materials and objects, each made once (on first use by another).
void readNamedObjects(Loader& ld, json& doc);

// The file's nodes by name: each entry is a node's place in the list, hashed and compared by the
// node's own name (no copy of it). A name is what a node keeps of it: up to a null character.
class NodeNames {
public:
    static constexpr size_t npos = size_t(-1);
    explicit NodeNames(const std::vector<INode*>& nodes) : set_(0, Hash {&nodes}, Same {&nodes}) {}
    // The place of the node of that name, or npos.
    size_t find(std::wstring_view name) const {
        const auto it = set_.find(name.substr(0, name.find(L'\0')));
        return it == set_.end() ? npos : *it;
    }
    bool contains(std::wstring_view name) const { return find(name) != npos; }
    // The node at that place, named already.
    void add(size_t node) { set_.insert(node); }

private:
    struct Hash {
        using is_transparent = void;
        const std::vector<INode*>* nodes;
        size_t operator()(std::wstring_view name) const { return std::hash<std::wstring_view> {}(name); }
        size_t operator()(size_t node) const;
    };
    struct Same {
        using is_transparent = void;
        const std::vector<INode*>* nodes;
        std::wstring_view name(size_t node) const;
        bool operator()(size_t a, size_t b) const { return a == b; }
        bool operator()(std::wstring_view a, size_t b) const { return a == name(b); }
        bool operator()(size_t a, std::wstring_view b) const { return name(a) == b; }
    };
    std::unordered_set<size_t, Hash, Same> set_;
};

// The nodes of the file, each with its parent (nullptr: the scene's root); they join the scene
// only when the whole file has been read.
struct FileNodes {
    FileNodes() : byName(nodes) {}
    FileNodes(const FileNodes&) = delete;
    FileNodes& operator=(const FileNodes&) = delete;
    std::vector<INode*> nodes;
    std::vector<INode*> parents;
    NodeNames byName;
    // Per base name, the lowest number an unnamed node of that name may take.
    std::unordered_map<std::wstring, int> nextNumber;
    void discard();
};

// Reads the file's nodes one at a time, each as soon as it is parsed, then links their parents
// and targets by name (JsonSceneNodes.cpp). The caller holds each node's place in ld.path_
// ("nodes" and its index) while it is read and "nodes" while they are linked.
class NodeReader {
public:
    // expected: how many nodes the file holds, for the progress lines.
    NodeReader(Loader& ld, FileNodes& out, size_t expected);
    void read(const json& node);
    void link();

private:
    // A parent or target by name: the node's index, the name (UTF-8) and, for a parent given
    // as something other than a string, the value (refused when the nodes are linked).
    struct Link {
        size_t node;
        std::string name;
        bool isOther;
        json other;
    };
    Loader& ld_;
    FileNodes& out_;
    size_t expected_;
    std::chrono::steady_clock::time_point lastProgress_;
    std::vector<Link> parents_;
    std::vector<std::pair<Link, std::wstring>> targets_; // and where the target is given
};
// Node references of parameter blocks, by name, once every node exists.
void bindPendingNodes(Loader& ld, const FileNodes& nodes);

} // namespace host::jsonscene
