#include "JsonScene.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "Camera.h"
#include "ChunkIO.h"
#include "ClassDesc.h"
#include "INode.h"
#include "JsonSceneLoader.h"
#include "MemoryLimit.h"
#include "NativeGeom.h"
#include "NativeMtl.h"
#include "Notify.h"
#include "ObjImport.h"
#include "SceneLock.h"
#include "win/FilePath.h"

namespace host {

namespace {

using namespace jsonscene;

constexpr size_t kMaxJsonBytes = size_t(1) << 30;

// A parsed document takes about this many times its text.
constexpr size_t kDocumentBytesPerByte = 10;
// An imported OBJ mesh with its render takes about this many times its text: 12% over the 10.7
// measured on a grid of 980,000 triangles (35 MB of text).
constexpr size_t kObjBytesPerByte = 12;

const std::pair<const char*, int> kUnits[] = {{"inches", UNITS_INCHES},         {"feet", UNITS_FEET},     {"miles", UNITS_MILES},
                                              {"millimeters", UNITS_MILLIMETERS}, {"centimeters", UNITS_CENTIMETERS},
                                              {"meters", UNITS_METERS},           {"kilometers", UNITS_KILOMETERS}};

std::wstring lineColumn(const char* text, size_t size, size_t byte) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < byte && i < size; ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return L"line " + std::to_wstring(line) + L", column " + std::to_wstring(col);
}

// Walks the text as the parser's lexer does: outside(i, c) for each byte outside strings,
// string(open, close) for each string by the offsets of its quotes; either stops the walk by
// answering false.
template <class Outside, class StringDone>
void walkText(const char* text, size_t size, Outside outside, StringDone string) {
    size_t open = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                if (!string(open, i)) return;
            }
        } else if (c == '"') {
            inString = true;
            open = i;
        } else if (!outside(i, c)) {
            return;
        }
    }
}

// What a scan of the text finds before it is parsed: the offset of the bracket that opens nesting
// level kMaxNesting + 1 (size when there is none) and the number of objects in the top-level
// "nodes" array, so that the memory a scene needs is known before its document is built, and
// whether that array ends the top level (nothing of it follows: its nodes can be read as they
// are parsed).
struct TextShape {
    size_t tooDeep = 0;
    size_t nodes = 0;
    bool nodesLast = false;
};

TextShape scanText(const char* text, size_t size) {
    TextShape shape {size, 0};
    int depth = 0;
    bool lastKeyIsNodes = false; // the last string at depth 1 was the key "nodes"
    bool inNodes = false;        // inside the top-level "nodes" array
    bool afterNodes = false;     // past the end of that array
    walkText(
        text, size,
        [&](size_t i, char c) {
            if (c == '[' || c == '{') {
                if (++depth > kMaxNesting) {
                    shape.tooDeep = i;
                    return false;
                }
                if (depth == 2 && c == '[' && lastKeyIsNodes) {
                    inNodes = true;
                } else if (depth == 3 && c == '{' && inNodes) {
                    ++shape.nodes;
                }
            } else if (c == ']' || c == '}') {
                if (depth == 2 && inNodes) {
                    inNodes = false;
                    shape.nodesLast = !afterNodes;
                    afterNodes = true;
                }
                --depth;
            }
            return true;
        },
        [&](size_t open, size_t close) {
            if (depth == 1) {
                lastKeyIsNodes = close - open == 6 && std::memcmp(text + open + 1, "nodes", 5) == 0;
                shape.nodesLast = shape.nodesLast && !afterNodes;
            }
            return true;
        });
    return shape;
}

// What the "scene" object sets besides the globals.
struct SceneTiming {
    int fps = 0;
    int unitType = -1;
    double unitScale = 1.0;
    TimeValue now = 0;
    bool hasTime = false;
};

void readSceneSettings(Loader& ld, const json& sc, SceneTiming& t, SceneGlobals& g) {
    ld.requireObject(sc, L"scene settings");
    ld.onlyKeys(sc, {"frameRate", "frame", "units", "unitScale", "renderer", "environment", "useEnvironment", "background", "width",
                     "height", "region", "elements"});
    if (sc.contains("frameRate")) {
        auto k = ld.path_.key("frameRate");
        t.fps = ld.integer(sc["frameRate"], 1, TIME_TICKSPERSEC);
        if (TIME_TICKSPERSEC % t.fps != 0) {
            ld.fail(L"the frame rate must divide " + std::to_wstring(TIME_TICKSPERSEC));
        }
    }
    ld.ticksPerFrame = TIME_TICKSPERSEC / t.fps;
    if (sc.contains("frame")) {
        auto k = ld.path_.key("frame");
        t.now = ld.integer(sc["frame"], -1'000'000, 1'000'000) * ld.ticksPerFrame;
        t.hasTime = true;
    }
    if (sc.contains("units")) {
        auto k = ld.path_.key("units");
        const std::wstring u = ld.string(sc["units"]);
        for (const auto& [name, code] : kUnits) {
            if (equalsNoCase(u, wide(name))) {
                t.unitType = code;
            }
        }
        if (t.unitType < 0) {
            ld.fail(L"unknown unit " + quotedExcerpt(u) + L" (inches, feet, miles, millimeters, centimeters, meters, kilometers)");
        }
    }
    if (sc.contains("unitScale")) {
        auto k = ld.path_.key("unitScale");
        t.unitScale = ld.number(sc["unitScale"]);
        if (!(t.unitScale > 0) || t.unitScale > 1e12) {
            ld.fail(L"the unit scale must be positive");
        }
        if (t.unitType < 0) {
            ld.fail(L"a unit scale needs \"units\"");
        }
    }
    if (sc.contains("background")) {
        auto k = ld.path_.key("background");
        g.background = Color(ld.point3(sc["background"]));
        g.hasBackground = true;
    }
    if (sc.contains("useEnvironment")) {
        auto k = ld.path_.key("useEnvironment");
        g.useEnvironment = ld.boolean(sc["useEnvironment"]);
    }
    for (const char* key : {"width", "height"}) {
        if (sc.contains(key)) {
            auto k = ld.path_.key(key);
            (std::string(key) == "width" ? g.width : g.height) = ld.integer(sc[key], 1, 65536);
        }
    }
    if (sc.contains("region")) {
        auto k = ld.path_.key("region");
        const std::vector<int> v = ld.integers(sc["region"], 4, 0, 65536, L"expected four whole numbers: left, top, right, bottom");
        if (v[2] <= v[0] || v[3] <= v[1]) {
            ld.fail(L"the region's right and bottom must lie beyond its left and top");
        }
        g.region = Box2(v[0], v[1], v[2], v[3]);
    }
}

// The objects of the "scene" object (environment, renderer, render elements), read once the
// named maps and materials they may name are known.
void readSceneObjects(Loader& ld, const json& sc, SceneGlobals& g) {
    if (sc.contains("environment")) {
        auto k = ld.path_.key("environment");
        g.environment = dynamic_cast<Texmap*>(ld.object(sc["environment"], TEXMAP_CLASS_ID));
    }
    if (sc.contains("renderer")) {
        auto k = ld.path_.key("renderer");
        g.renderer = ld.object(sc["renderer"], RENDERER_CLASS_ID);
    }
    if (sc.contains("elements")) {
        auto k = ld.path_.key("elements");
        const json& list = sc["elements"];
        if (!list.is_array()) {
            ld.fail(L"expected a list of render elements");
        }
        for (size_t i = 0; i < list.size(); ++i) {
            auto s = ld.path_.index(i);
            if (ReferenceTarget* e = ld.object(list[i], RENDER_ELEMENT_CLASS_ID)) {
                g.elements.push_back(e);
            }
        }
    }
}

// A key given twice in one object: the key and its number among the document's keys (from 1).
struct DuplicateKey {
    std::string key;
    size_t ordinal;
};

// Builds the document as the parser reads it, as the parser's own builder does, but throws
// DuplicateKey where an object names a key it already holds (that builder keeps the last).
// Given a node list, it hands each item of the top-level "nodes" array to it as soon as the item
// is read, instead of keeping the array: the document then holds "nodes" as null.
class DocumentBuilder : public nlohmann::json_sax<json> {
public:
    // What reads the streamed array: begin with the document read so far, then each item.
    struct NodeList {
        virtual ~NodeList() = default;
        virtual void begin(json& doc) = 0;
        virtual void item(const json& node) = 0;
    };
    explicit DocumentBuilder(json& root, NodeList* nodes = nullptr) : root_(root), nodes_(nodes) {}
    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(json::binary(std::vector<std::uint8_t>(v.begin(), v.end()))); }
    bool start_object(std::size_t) override {
        stack_.push_back(place(json::object()));
        return true;
    }
    bool key(string_t& k) override {
        ++keys_;
        nodesKey_ = nodes_ && stack_.size() == 1 && k == "nodes";
        auto [at, added] = stack_.back()->get_ref<json::object_t&>().try_emplace(std::move(k));
        if (!added) throw DuplicateKey {k, keys_};
        slot_ = &at->second;
        return true;
    }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override {
        if (nodesKey_) {
            nodesKey_ = false;
            nodes_->begin(root_);
            stack_.push_back(nullptr);
            return true;
        }
        stack_.push_back(place(json::array()));
        return true;
    }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        switch ((ex.id / 100) % 100) {
        case 1: throw *static_cast<const json::parse_error*>(&ex);
        case 2: throw *static_cast<const json::invalid_iterator*>(&ex);
        case 3: throw *static_cast<const json::type_error*>(&ex);
        case 4: throw *static_cast<const json::out_of_range*>(&ex);
        default: throw *static_cast<const json::other_error*>(&ex);
        }
    }

private:
    // The value's place: the document, the next item of the array being read (of the streamed
    // array: the item being read), or the value of the key just read.
    json* place(json&& v) {
        nodesKey_ = false;
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json* top = stack_.back();
        if (!top) {
            item_ = std::move(v);
            return &item_;
        }
        if (top->is_array()) {
            auto& items = top->get_ref<json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool put(json&& v) {
        place(std::move(v));
        itemDone();
        return true;
    }
    bool end() {
        stack_.pop_back();
        itemDone();
        return true;
    }
    // An item of the streamed array is whole when its place is the array's.
    void itemDone() {
        if (!stack_.empty() && !stack_.back()) {
            nodes_->item(item_);
            item_ = json();
        }
    }

    json& root_;
    NodeList* nodes_;
    std::vector<json*> stack_; // the arrays and objects being read, innermost last (null: the streamed array)
    json* slot_ = nullptr;
    json item_;
    size_t keys_ = 0;
    bool nodesKey_ = false; // the key just read is the top level's "nodes"
};

// The parser's message with the text it last read ("...; last read: '<text>'[; expected ...]")
// cut to an excerpt.
std::wstring parserMessage(const std::string& msg) {
    const std::string lastRead = "; last read: '";
    const size_t open = msg.find(lastRead);
    if (open == std::string::npos) return wide(msg);
    const size_t from = open + lastRead.size();
    size_t close = msg.rfind("'; expected ");
    if (close == std::string::npos || close < from) close = msg.rfind('\'');
    if (close == std::string::npos || close < from) close = msg.size();
    return wide(msg.substr(0, from)) + excerpt(msg.substr(from, close - from)) + wide(msg.substr(close));
}

// Offset of the opening quote of the document's n-th key (from 1), or size.
size_t keyOffset(const char* text, size_t size, size_t n) {
    size_t found = size;
    walkText(
        text, size, [](size_t, char) { return true; },
        [&](size_t open, size_t close) {
            size_t next = close + 1;
            while (next < size && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r')) ++next;
            if (next < size && text[next] == ':' && --n == 0) {
                found = open;
                return false;
            }
            return true;
        });
    return found;
}

// The document, or a message with the place of the first fault.
bool parseDocument(const char* text, size_t size, const std::wstring& fileName, json& doc, std::wstring& error,
                   DocumentBuilder::NodeList* nodes) {
    try {
        DocumentBuilder builder(doc, nodes);
        json::sax_parse(text, text + size, &builder);
    } catch (const DuplicateKey& d) {
        error = L"\"" + fileName + L"\": " + lineColumn(text, size, keyOffset(text, size, d.ordinal)) + L": the key " + quotedExcerpt(d.key) +
                L" is given twice in one object";
        return false;
    } catch (const json::parse_error& e) {
        std::string msg = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." -> the part after the place.
        const size_t colon = msg.find(": ", msg.find("parse error"));
        msg = colon == std::string::npos ? msg : msg.substr(colon + 2);
        error = L"\"" + fileName + L"\": " + lineColumn(text, size, e.byte ? e.byte - 1 : 0) + L": " + parserMessage(msg);
        return false;
    } catch (const std::bad_alloc&) {
        error = L"\"" + fileName + L"\": out of memory reading the scene's " + megabytesText(size) + L" of text" + memoryLimitText();
        return false;
    } catch (const json::exception& e) {
        // A number too large for a double, and the like.
        std::string msg = e.what();
        const size_t bracket = msg.find("] ");
        error = L"\"" + fileName + L"\": " + wide(bracket == std::string::npos ? msg : msg.substr(bracket + 2));
        return false;
    }
    return true;
}

// Reads the parts of a scene in turn: the top level with the globals and named objects, then
// the nodes, then what links them. The first fault stops the reading and is kept: a fault of the
// text found later still takes its place, as the text is parsed before the scene is read.
class SceneReader : public DocumentBuilder::NodeList {
public:
    SceneReader(const std::wstring& baseDir, size_t nodes) : ld(baseDir), nodes_(ld, file, nodes) { timing.fps = GetFrameRate(); }

    void begin(json& doc) override {
        begun_ = true;
        step([&] {
            ld.requireObject(doc, L"a scene");
            ld.onlyKeys(doc, {"scene", "materials", "maps", "objects", "nodes"});
            if (doc.contains("scene")) {
                auto s = ld.path_.key("scene");
                readSceneSettings(ld, doc["scene"], timing, g);
            }
            readNamedObjects(ld, doc);
            if (doc.contains("scene")) {
                auto s = ld.path_.key("scene");
                readSceneObjects(ld, doc["scene"], g);
            }
        });
    }
    void item(const json& node) override {
        step([&] {
            auto s = ld.path_.key("nodes");
            auto si = ld.path_.index(file.nodes.size());
            nodes_.read(node);
        });
    }
    // A document read whole: its nodes are read from it.
    void readNodesOf(json& doc) {
        step([&] {
            if (!doc.contains("nodes")) {
                return;
            }
            auto s = ld.path_.key("nodes");
            const json& list = doc["nodes"];
            if (!list.is_array()) {
                ld.fail(L"expected a list of nodes");
            }
            for (size_t i = 0; i < list.size(); ++i) {
                auto si = ld.path_.index(i);
                nodes_.read(list[i]);
            }
        });
    }
    void finish() {
        step([&] {
            {
                auto s = ld.path_.key("nodes");
                nodes_.link();
            }
            bindPendingNodes(ld, file);
        });
    }
    // Whether the top level was read (as the streamed nodes began).
    bool begun() const { return begun_; }
    // "where: what" of the first fault, empty when there was none.
    const std::wstring& fault() const { return fault_; }

    Loader ld;
    FileNodes file;
    SceneGlobals g;
    SceneTiming timing;

private:
    template <class Step>
    void step(const Step& s) {
        if (!fault_.empty()) {
            return;
        }
        try {
            s();
        } catch (const JsonError& e) {
            fault_ = e.where + L": " + e.what;
        } catch (const std::exception& e) {
            fault_ = wide(e.what());
        }
    }
    NodeReader nodes_;
    std::wstring fault_;
    bool begun_ = false;
};

} // namespace

bool loadJsonSceneText(const char* text, size_t size, const std::wstring& fileName, const std::wstring& baseDir, std::wstring& error,
                       std::vector<INode*>* topNodes, SceneGlobals* globals) {
    host::SceneEdit edit;
    registerNativeClasses();
    json doc;
    // What the text describes is weighed before the document or the nodes are built.
    const TextShape shape = scanText(text, size);
    if (shape.tooDeep < size) {
        error = L"\"" + fileName + L"\": " + lineColumn(text, size, shape.tooDeep) + L": nested deeper than " + std::to_wstring(kMaxNesting) +
                L" levels of arrays and objects";
        return false;
    }
    if (!fitsTheMemoryLimit(L"the scene's " + megabytesText(size) + L" of text", size * kDocumentBytesPerByte, fileName, error) ||
        !sceneFitsTheMemoryLimit(fileName, shape.nodes, size * kDocumentBytesPerByte, error)) {
        return false;
    }
    // When nothing follows the nodes, each is read as soon as it is parsed and let go: the
    // document never holds them all.
    SceneReader reader(baseDir, shape.nodes);
    if (!parseDocument(text, size, fileName, doc, error, shape.nodesLast ? &reader : nullptr)) {
        reader.file.discard();
        return false;
    }
    if (!reader.begun()) {
        reader.begin(doc);
        reader.readNodesOf(doc);
    }
    reader.finish();
    if (!reader.fault().empty()) {
        reader.file.discard();
        error = L"\"" + fileName + L"\": " + reader.fault();
        return false;
    }
    Loader& ld = reader.ld;
    FileNodes& file = reader.file;
    const SceneGlobals& g = reader.g;
    const SceneTiming& timing = reader.timing;
    // Success: the globals, then the nodes join the scene.
    SetFrameRate(timing.fps);
    if (timing.unitType >= 0) {
        SetMasterScale(timing.unitType, timing.unitScale);
    }
    INode* root = rootNode();
    for (size_t i = 0; i < file.nodes.size(); ++i) {
        INode* parent = file.parents[i] ? file.parents[i] : root;
        parent->AttachChild(file.nodes[i], FALSE);
        if (!file.parents[i] && topNodes) {
            topNodes->push_back(file.nodes[i]);
        }
    }
    if (timing.hasTime) {
        setCurrentTime(timing.now);
    }
    for (const std::wstring& w : ld.warnings) {
        log(LogLevel::Warning, L"\"" + fileName + L"\": " + w);
    }
    // The caller takes the globals' objects; what else nothing uses goes with the holder.
    if (globals) {
        *globals = g;
        std::vector<ReferenceTarget*> keep = g.elements;
        keep.push_back(g.renderer);
        keep.push_back(g.environment);
        ld.holder.releaseAll(keep);
    }
    return true;
}

} // namespace host

namespace host {

bool loadJsonScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes, SceneGlobals* globals) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error, kMaxJsonBytes)) {
        return false;
    }
    const size_t slash = path.find_last_of(L'/');
    const std::wstring dir = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    return loadJsonSceneText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path, dir, error, topNodes, globals);
}

bool importObjScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes) {
    host::SceneEdit edit;
    registerNativeClasses();
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(Nuvela::Win::pathFromWide(path), ec);
    if (!ec && !sceneFitsTheMemoryLimit(path, 1, static_cast<size_t>(size) * kObjBytesPerByte, error)) {
        return false;
    }
    TriObject* tri = CreateNewTriObject();
    std::vector<std::wstring> names;
    if (!importObj(path, tri->GetMesh(), error, &names)) {
        tri->DeleteThis();
        return false;
    }
    const size_t slash = path.find_last_of(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) {
        name.resize(dot);
    }
    INode* node = createNode(tri, name.c_str());
    auto named = [](const std::wstring& n) {
        auto* m = new StandardMaterial();
        m->SetName(n);
        return m;
    };
    if (names.size() == 1) {
        node->SetMtl(named(names[0]));
    } else if (names.size() > 1) {
        auto* multi = new MultiMaterial();
        multi->SetName(name);
        for (size_t i = 0; i < names.size(); ++i) {
            multi->SetSubMtl(static_cast<int>(i), named(names[i]));
            multi->pblock->SetValue(kNames, 0, names[i].c_str(), static_cast<int>(i));
        }
        node->SetMtl(multi);
    }
    if (topNodes) {
        topNodes->push_back(node);
    }
    return true;
}

} // namespace host
