#include "JsonScene.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <new>
#include <unordered_set>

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

// The parser's input: the text, read through a cursor that says how far the parser has read.
class TextCursor {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    TextCursor(const char* at, const char** read) : at_(at), read_(read) {}
    reference operator*() const { return *at_; }
    TextCursor& operator++() {
        *read_ = ++at_;
        return *this;
    }
    TextCursor operator++(int) {
        TextCursor was = *this;
        ++*this;
        return was;
    }
    bool operator==(const TextCursor& o) const { return at_ == o.at_; }

private:
    const char* at_;
    const char** read_;
};

// A fault the builder finds in the text: a key given twice in one object, or a bracket nested
// deeper than kMaxNesting; at: the offset of the key's opening quote or of the bracket.
struct TextFault {
    bool tooDeep;
    std::string key;
    size_t at;
};

// What reads the items of the top-level "nodes" array: begin with the document read so far,
// then each item as soon as it is read (objects are said as they begin, too).
struct NodeList {
    virtual ~NodeList() = default;
    virtual void begin(json& doc) = 0;
    virtual void objectBegins() = 0;
    virtual void item(json&& node) = 0;
};

// Builds the document as the parser reads it, as the parser's own builder does, but throws a
// TextFault where an object names a key it already holds (that builder keeps the last) or where
// arrays and objects nest too deep. The items of the top-level "nodes" array go to the node list
// as they are read: the document holds "nodes" as null. Items: Built, each built and handed on;
// Counted, none built, only its objects said as they begin (and their keys and nesting checked);
// Alone, the text parsed is that array by itself (its place in a document parsed before), each
// item built and handed on.
class DocumentBuilder : public nlohmann::json_sax<json> {
public:
    enum class Items { Built, Counted, Alone };
    DocumentBuilder(json& root, const char* text, const char* const& read, NodeList& nodes, Items items = Items::Built)
        : root_(root), text_(text), read_(read), nodes_(nodes), counted_(items == Items::Counted), nodesKey_(items == Items::Alone) {}
    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(json::binary(std::vector<std::uint8_t>(v.begin(), v.end()))); }
    bool start_object(std::size_t) override {
        deeper();
        if (!stack_.empty() && !stack_.back()) {
            nodes_.objectBegins();
        }
        if (unbuilt()) {
            nodesKey_ = false;
            // The keys seen at this depth are those of the object just begun.
            if (keys_.size() <= size_t(depth_)) keys_.resize(size_t(depth_) + 1);
            auto& keys = keys_[size_t(depth_)];
            if (keys.bucket_count() > 1024) {
                keys = {};
            } else {
                keys.clear();
            }
            stack_.push_back(&unbuilt_);
            return true;
        }
        stack_.push_back(place(json::object()));
        return true;
    }
    bool key(string_t& k) override {
        if (counted_ && stack_.back() == &unbuilt_) {
            if (!keys_[size_t(depth_)].insert(k).second) throw TextFault {false, k, openingQuote()};
            return true;
        }
        nodesKey_ = stack_.size() == 1 && k == "nodes";
        keysAfterNodes_ = keysAfterNodes_ || (stack_.size() == 1 && streamed_);
        auto [at, added] = stack_.back()->get_ref<json::object_t&>().try_emplace(std::move(k));
        if (!added) throw TextFault {false, k, openingQuote()};
        slot_ = &at->second;
        return true;
    }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override {
        deeper();
        if (nodesKey_) {
            nodesKey_ = false;
            streamed_ = true;
            nodesFrom_ = size_t(read_ - text_) - 1;
            nodes_.begin(root_);
            stack_.push_back(nullptr);
            return true;
        }
        if (unbuilt()) {
            nodesKey_ = false;
            stack_.push_back(&unbuilt_);
            return true;
        }
        stack_.push_back(place(json::array()));
        return true;
    }
    bool end_array() override {
        if (!stack_.back()) {
            nodesTo_ = size_t(read_ - text_);
        }
        return end();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        switch ((ex.id / 100) % 100) {
        case 1: throw *static_cast<const json::parse_error*>(&ex);
        case 2: throw *static_cast<const json::invalid_iterator*>(&ex);
        case 3: throw *static_cast<const json::type_error*>(&ex);
        case 4: throw *static_cast<const json::out_of_range*>(&ex);
        default: throw *static_cast<const json::other_error*>(&ex);
        }
    }
    // Whether the top level held a "nodes" array, and keys after it.
    bool streamed() const { return streamed_; }
    bool keysAfterNodes() const { return keysAfterNodes_; }
    // The offsets of the "nodes" array's brackets, the closing one's past it.
    size_t nodesFrom() const { return nodesFrom_; }
    size_t nodesTo() const { return nodesTo_; }

private:
    // The bracket just read opens one more level.
    void deeper() {
        if (++depth_ > kMaxNesting) throw TextFault {true, {}, size_t(read_ - text_) - 1};
    }
    // The opening quote of the key just read, whose closing quote is the last byte read: the
    // first quote before it that no backslash escapes.
    size_t openingQuote() const {
        size_t at = size_t(read_ - text_) - 1;
        while (at > 0) {
            --at;
            size_t backslashes = 0;
            while (at > backslashes && text_[at - backslashes - 1] == '\\') ++backslashes;
            if (text_[at] == '"' && backslashes % 2 == 0) break;
        }
        return at;
    }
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
    // Whether the value that begins now is not built: within an item of the streamed array whose
    // items are only counted.
    bool unbuilt() const { return counted_ && !stack_.empty() && (!stack_.back() || stack_.back() == &unbuilt_); }
    bool put(json&& v) {
        if (unbuilt()) {
            nodesKey_ = false;
            return true;
        }
        place(std::move(v));
        itemDone();
        return true;
    }
    bool end() {
        --depth_;
        stack_.pop_back();
        itemDone();
        return true;
    }
    // An item of the streamed array is whole when its place is the array's.
    void itemDone() {
        if (!stack_.empty() && !stack_.back() && !counted_) {
            nodes_.item(std::move(item_));
            item_ = json();
        }
    }

    json& root_;
    const char* text_;
    const char* const& read_; // past the last byte the parser read
    NodeList& nodes_;
    std::vector<json*> stack_; // the arrays and objects being read, innermost last (null: the streamed array)
    json* slot_ = nullptr;
    json item_;
    json unbuilt_;                                      // stands for a value not built
    std::vector<std::unordered_set<std::string>> keys_; // by depth, the keys of an object not built
    int depth_ = 0;
    bool counted_;
    size_t nodesFrom_ = 0, nodesTo_ = 0;
    bool nodesKey_;               // the key just read is the top level's "nodes" (or the text is its array)
    bool streamed_ = false;       // the top level's "nodes" array has begun
    bool keysAfterNodes_ = false; // and the top level has keys after it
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

// The nesting error of a bracket at that offset.
std::wstring tooDeepMessage(const char* text, size_t size, size_t at, const std::wstring& fileName) {
    return L"\"" + fileName + L"\": " + lineColumn(text, size, at) + L": nested deeper than " + std::to_wstring(kMaxNesting) +
           L" levels of arrays and objects";
}

// Parses the text from..to with the builder (read: its cursor); false with a message at the
// place of the first fault. tooDeep: whether that fault is the nesting.
bool parseDocument(const char* text, size_t size, size_t from, size_t to, const std::wstring& fileName, DocumentBuilder& builder,
                   const char*& read, std::wstring& error, bool& tooDeep) {
    tooDeep = false;
    try {
        json::sax_parse(TextCursor(text + from, &read), TextCursor(text + to, &read), &builder);
    } catch (const TextFault& f) {
        tooDeep = f.tooDeep;
        error = tooDeep ? tooDeepMessage(text, size, f.at, fileName)
                        : L"\"" + fileName + L"\": " + lineColumn(text, size, f.at) + L": the key " + quotedExcerpt(f.key) +
                              L" is given twice in one object";
        return false;
    } catch (const json::parse_error& e) {
        std::string msg = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." -> the part after the place.
        const size_t colon = msg.find(": ", msg.find("parse error"));
        msg = colon == std::string::npos ? msg : msg.substr(colon + 2);
        error = L"\"" + fileName + L"\": " + lineColumn(text, size, from + (e.byte ? e.byte - 1 : 0)) + L": " + parserMessage(msg);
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

// Whether the top level's last value is an array ("... ]}"). Only "nodes" may be one: when
// the top level holds a "nodes" array, its nodes are read as they are parsed exactly when the
// array is the last value; were another array to follow it, the top level is refused.
bool endsWithAnArray(const char* text, size_t size) {
    auto skipSpace = [&](size_t& end) {
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    };
    size_t end = size;
    skipSpace(end);
    if (end == 0 || text[end - 1] != '}') return false;
    --end;
    skipSpace(end);
    return end > 0 && text[end - 1] == ']';
}

// Reads the parts of a scene in turn: the top level with the globals and named objects, then
// the nodes, then what links them. The nodes are read as they are parsed when nothing follows
// them; else the text is parsed twice: first the top level, its nodes only counted, then the
// "nodes" array alone, each node read as it is parsed. The first fault stops the reading and is
// kept: a fault of the text found later still takes its place, as the text is parsed before the
// scene is read. Nodes are counted as they come and weighed against the memory the scene may
// take before they are read.
class SceneReader : public NodeList {
public:
    // AsParsed: nodes last, each read as it is parsed; Counted: the first of two parses, the
    // nodes counted only; Read: the second, each read as it is parsed.
    enum class Pass { AsParsed, Counted, Read };

    SceneReader(const std::wstring& baseDir, const char* text, size_t size, const char* const& read, Pass pass, const SceneRoom& room)
        : ld(baseDir), baseDir_(baseDir), text_(text), size_(size), read_(read), pass_(pass), room_(room),
          nodes_(ld, file, [this] { return expected(); }) {
        timing.fps = GetFrameRate();
    }

    void begin(json& doc) override {
        if (pass_ == Pass::AsParsed && fits()) {
            readTop(doc);
        }
    }
    void objectBegins() override {
        if (pass_ != Pass::Read) {
            ++count_;
            fits();
        }
    }
    void item(json&& node) override {
        if (pass_ != Pass::Counted && fits()) {
            readNode(node);
        }
    }
    // The whole document parsed: the top level unless the nodes were read as parsed; and
    // whether "nodes" is something other than a list.
    void end(json& doc, const DocumentBuilder& builder) {
        if (pass_ == Pass::AsParsed && builder.keysAfterNodes()) {
            // The nodes were read before keys that follow them, which the top level read whole
            // refuses: its fault is the scene's.
            SceneReader whole(baseDir_, text_, size_, read_, Pass::Counted, room_);
            whole.readTop(doc);
            if (!whole.fault_.empty()) {
                fault_ = whole.fault_;
            }
        }
        if (!topRead_) {
            if (!fits()) {
                return;
            }
            readTop(doc);
        }
        step([&] {
            if (doc.contains("nodes") && !builder.streamed()) {
                auto s = ld.path_.key("nodes");
                ld.fail(L"expected a list of nodes");
            }
        });
    }
    // Whether the nodes are still to be read, by a parse of their array alone; from then on,
    // each node parsed is read.
    bool readsTheNodesNext(const DocumentBuilder& builder) {
        if (pass_ != Pass::Counted || !builder.streamed() || !fault_.empty() || !fits()) {
            return false;
        }
        pass_ = Pass::Read;
        return true;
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
    // Whether the nodes counted so far fit the memory the scene may take; once they do not,
    // none is read and those read are let go.
    bool fits() {
        if (!tooMany_ && !room_.fits(count_)) {
            tooMany_ = true;
            file.discard();
        }
        return !tooMany_;
    }
    std::wstring refusal() const { return room_.refusal(count_); }
    // "where: what" of the first fault, empty when there was none.
    const std::wstring& fault() const { return fault_; }

    Loader ld;
    FileNodes file;
    SceneGlobals g;
    SceneTiming timing;

private:
    void readTop(json& doc) {
        topRead_ = true;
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
    void readNode(const json& node) {
        step([&] {
            auto s = ld.path_.key("nodes");
            auto si = ld.path_.index(file.nodes.size());
            nodes_.read(node);
        });
    }
    // The nodes of the file; while they are read as the whole text is parsed, as many as its
    // text is likely to hold by what has been read of it.
    size_t expected() const {
        const size_t read = size_t(read_ - text_);
        return pass_ == Pass::AsParsed && read ? size_t(double(count_) * double(size_) / double(read) + 0.5) : count_;
    }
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
    std::wstring baseDir_;
    const char* text_;
    size_t size_;
    const char* const& read_;
    Pass pass_;
    const SceneRoom& room_;
    NodeReader nodes_;
    std::wstring fault_;
    size_t count_ = 0;
    bool tooMany_ = false;
    bool topRead_ = false;
};

} // namespace

bool loadJsonSceneText(const char* text, size_t size, const std::wstring& fileName, const std::wstring& baseDir, std::wstring& error,
                       std::vector<INode*>* topNodes, SceneGlobals* globals) {
    host::SceneEdit edit;
    registerNativeClasses();
    // What the text describes is weighed before the document or the nodes are built; the nodes
    // as they are counted.
    if (!fitsTheMemoryLimit(L"the scene's " + megabytesText(size) + L" of text", size * kDocumentBytesPerByte, fileName, error)) {
        return false;
    }
    const SceneRoom room(fileName, size * kDocumentBytesPerByte);
    json doc;
    const char* read = text;
    const bool nodesLast = endsWithAnArray(text, size);
    SceneReader reader(baseDir, text, size, read, nodesLast ? SceneReader::Pass::AsParsed : SceneReader::Pass::Counted, room);
    DocumentBuilder builder(doc, text, read, reader, nodesLast ? DocumentBuilder::Items::Built : DocumentBuilder::Items::Counted);
    bool tooDeep = false;
    bool parsed = parseDocument(text, size, 0, size, fileName, builder, read, error, tooDeep);
    if (parsed) {
        reader.end(doc, builder);
    }
    if (parsed && reader.readsTheNodesNext(builder)) {
        // The text held no fault: this parse meets none but running out of memory.
        json nodesDoc;
        DocumentBuilder nodes(nodesDoc, text, read, reader, DocumentBuilder::Items::Alone);
        parsed = parseDocument(text, size, builder.nodesFrom(), builder.nodesTo(), fileName, nodes, read, error, tooDeep);
    }
    if (!tooDeep && !reader.fits()) {
        error = reader.refusal();
    }
    if (!parsed || !reader.fits()) {
        reader.file.discard();
        return false;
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
