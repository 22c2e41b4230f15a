/*
 * Turns the scene into a chunked binary file and back, and hands JSON and OBJ scenes to their own
 * readers by file extension. Saving first numbers the objects reachable from the root's children
 * and the render settings; these table indices are how objects in the file refer to one another.
 * Loading a binary file runs in stages: create the objects, let them load their data, wire their
 * references, and only then attach the nodes to the scene, so a failed stage can discard what was
 * made. A record of the last binary file read (path, size, hash) lets a later save notice that
 * another program changed it.
 */
#include "SceneFile.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "ChunkIO.h"
#include "ClassDesc.h"
#include "INode.h"
#include "Interface.h"
#include "JsonScene.h"
#include "MemoryLimit.h"
#include "Notify.h"
#include "Object.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "RenderSettingsFile.h"
#include "SceneLock.h"
#include "win/FilePath.h"
#include "win/RegularFile.h"

namespace host {

namespace {

// The order of chunks is part of the format, since the readers below expect them in sequence: the
// header, then the table with one entry per object, then the globals. An entry holds its class,
// for a parameter block also its description, then its data and its references.
constexpr USHORT kHeaderChunk = 0x4E00;
constexpr USHORT kTableChunk = 0x4E01;
constexpr USHORT kEntryChunk = 0x4E02;
constexpr USHORT kClassChunk = 0x4E03;
constexpr USHORT kBlockDescChunk = 0x4E04;
constexpr USHORT kDataChunk = 0x4E05;
constexpr USHORT kRefsChunk = 0x4E06;
constexpr USHORT kGlobalsChunk = 0x4E10;
// Upper bound on the object count a file may claim, tested in readObjectTable before memory is
// reserved for the table.
constexpr int32_t kMaxObjects = 50'000'000;

// Every target reachable from the root's nodes, depth first, each once.
// A target's references come before a node's children. Without recursion: a chain of parents
// may be deeper than the stack.
void collect(ReferenceTarget* start, std::vector<ReferenceTarget*>& out, std::unordered_map<ReferenceTarget*, int>& index) {
    // One level of the walk, kept on a vector in place of a call frame. The counter next runs
    // through both ranges: with 2 references and 3 children, 0 and 1 are the references, and 2 to
    // 4 are children 0 to 2.
    struct Visit {
        ReferenceTarget* target;
        INode* node; // target as a node, else null
        int refs;    // its reference count when first reached
        int next;    // the next reference, then refs + the next child
    };
    std::vector<Visit> way;
    // The index is set when a target is first reached, before its references are looked at, so
    // shared targets are listed once and reference cycles come to an end. The index equals the
    // target's position in out, which the file format relies on.
    auto reach = [&](ReferenceTarget* t) {
        if (!t || index.count(t)) {
            return;
        }
        index[t] = static_cast<int>(out.size());
        out.push_back(t);
        way.push_back({t, dynamic_cast<INode*>(t), t->NumRefs(), 0});
    };
    reach(start);
    while (!way.empty()) {
        // reach may grow way and move its elements, which leaves v dangling. So next is advanced
        // first, the argument is worked out before the call, and v is not used after it.
        Visit& v = way.back();
        const int i = v.next++;
        if (i < v.refs) {
            reach(v.target->GetReference(i));
        } else if (v.node && i - v.refs < v.node->NumberOfChildren()) {
            reach(v.node->GetChildNode(i - v.refs));
        } else {
            way.pop_back();
        }
    }
}

std::wstring classText(SClass_ID s, Class_ID c) {
    wchar_t buf[64];
    swprintf(buf, 64, L"(0x%X, 0x%08lX, 0x%08lX)", static_cast<unsigned>(s), c.PartA(), c.PartB());
    return buf;
}

// One table entry during a load. The data range is an offset and length within the file's bytes,
// and refs holds table indices, with -1 for a null reference. Until the load succeeds, obj is the
// load's to delete.
struct Created {
    ReferenceTarget* obj = nullptr;
    size_t dataStart = 0, dataSize = 0;
    std::vector<int32_t> refs;
};

// Undoes a failed load: references between the new objects are dropped without deleting
// anything, then each object is deleted once.
void discard(std::vector<Created>& created) {
    // The set of objects this load made, so that the pass below can tell them from objects that an
    // owner's constructor created itself.
    std::unordered_map<ReferenceTarget*, bool> ours;
    for (const Created& c : created) {
        if (c.obj) {
            ours[c.obj] = true;
        }
    }
    for (Created& c : created) {
        if (!c.obj) {
            continue;
        }
        for (int i = c.obj->NumRefs(); i-- > 0;) {
            if (ReferenceTarget* t = c.obj->GetReference(i)) {
                // Objects made by their owner's constructor (default blocks) go with it.
                c.obj->ReplaceReference(i, nullptr, ours.count(t) ? FALSE : TRUE);
            }
        }
    }
    // Deleting starts only after the links between the new objects are cut, so deleting one cannot
    // reach another that is already gone. Clearing obj keeps a stale pointer out of created.
    for (Created& c : created) {
        if (c.obj) {
            c.obj->DeleteThis();
            c.obj = nullptr;
        }
    }
}

// Holds every new object while a load wires references, so that no replaced or released
// reference deletes one of them (a damaged file can point anywhere); released without deleting.
class LoadHolder : public ReferenceMaker {
public:
    explicit LoadHolder(const std::vector<Created>& created) {
        // The slot is added before ReplaceReference is called, because SetReference writes into
        // targets_ at that index and NumRefs has to cover it.
        for (const Created& c : created) {
            targets_.push_back(nullptr);
            ReplaceReference(static_cast<int>(targets_.size()) - 1, c.obj, FALSE);
        }
    }
    ~LoadHolder() override { release(); }
    // Runs again from the destructor; slots already emptied are skipped, so a second call does
    // nothing. FALSE lets go of a target without deleting it even if nothing else refers to it.
    void release() {
        for (int i = NumRefs(); i-- > 0;) {
            if (targets_[static_cast<size_t>(i)]) {
                ReplaceReference(i, nullptr, FALSE);
            }
        }
    }
    int NumRefs() override { return static_cast<int>(targets_.size()); }
    RefTargetHandle GetReference(int i) override { return targets_[static_cast<size_t>(i)]; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
    void SetReference(int i, RefTargetHandle t) override { targets_[static_cast<size_t>(i)] = t; }

private:
    std::vector<RefTargetHandle> targets_;
};

} // namespace

namespace {
// Every object a saved scene holds, each once, and its index in the object table.
void collectScene(std::vector<ReferenceTarget*>& objects, std::unordered_map<ReferenceTarget*, int>& index) {
    // The root itself is not stored, only what hangs below it; on loading, top nodes are attached
    // to the root that exists then. The same index serves all the walks, so an object shared by
    // two branches, or by a node and the render settings, gets one entry.
    INode* root = rootNode();
    for (int c = 0; c < root->NumberOfChildren(); ++c) {
        collect(root->GetChildNode(c), objects, index);
    }
    for (ReferenceTarget* t : renderSettingsTargets()) {
        collect(t, objects, index);
    }
}
} // namespace

std::vector<std::wstring> sceneFileNames() {
    host::SceneRead read;
    std::vector<ReferenceTarget*> objects;
    std::unordered_map<ReferenceTarget*, int> index;
    collectScene(objects, index);
    std::vector<std::wstring> names;
    // Goes through the same objects a save would write. Names come in the order first met, and two
    // count as the same only if their text is identical.
    for (ReferenceTarget* t : objects) {
        auto* pb = dynamic_cast<IParamBlock2*>(t);
        if (!pb) continue;
        for (int i = 0; i < pb->NumParams(); ++i) {
            const ParamID id = pb->IndextoID(i);
            const ParamType2 type = pb->GetParameterType(id);
            if (base_type(type) != TYPE_FILENAME) continue;
            // A parameter that is not a table is treated as a table of one, so both kinds go
            // through the same loop with element index k.
            for (int k = 0, n = is_tab(type) ? pb->Count(id) : 1; k < n; ++k) {
                const MCHAR* name = pb->GetStr(id, 0, k);
                if (name && *name && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
        }
    }
    return names;
}

bool saveSceneBytes(std::vector<uint8_t>& bytes, std::wstring& error, const SavedTextFunction& texts) {
    host::SceneRead read;
    std::vector<ReferenceTarget*> objects;
    std::unordered_map<ReferenceTarget*, int> index;
    // The numbering must be complete before anything is written, since an object may refer to one
    // that comes later in the table. The caller's bytes are assigned only at the very end, so a
    // failed save leaves them as they were.
    collectScene(objects, index);
    ChunkWriter w;
    // Lets objects store pointers as table indices while they save. A pointer to something outside
    // the table is written as -1, which loads as null.
    w.setRefIdFunction([&index](void* p) {
        const auto it = index.find(static_cast<ReferenceTarget*>(p));
        return it == index.end() ? -1 : it->second;
    });
    w.setTextFunction(texts);
    w.BeginChunk(kHeaderChunk);
    w.WriteValue(kSceneMagic);
    w.WriteValue(kSceneVersion);
    w.EndChunk();
    w.BeginChunk(kTableChunk);
    w.WriteValue(static_cast<int32_t>(objects.size()));
    for (ReferenceTarget* t : objects) {
        w.BeginChunk(kEntryChunk);
        w.BeginChunk(kClassChunk);
        w.WriteValue(static_cast<uint32_t>(t->SuperClassID()));
        w.WriteValue(static_cast<uint32_t>(t->ClassID().PartA()));
        w.WriteValue(static_cast<uint32_t>(t->ClassID().PartB()));
        w.EndChunk();
        // Parameter blocks share one class, so the class chunk does not say which block this is.
        // The owner's class and the block's id are written too, and createEntryObject finds the
        // description by them. A block without an owner class could not be found again, so the
        // save fails.
        if (auto* pb = dynamic_cast<IParamBlock2*>(t)) {
            ClassDesc2* cd = pb->GetDesc()->cd;
            if (!cd) {
                error = L"parameter block \"" + pb->GetDesc()->int_name + L"\" belongs to no class";
                return false;
            }
            w.BeginChunk(kBlockDescChunk);
            w.WriteValue(static_cast<uint32_t>(cd->SuperClassID()));
            w.WriteValue(static_cast<uint32_t>(cd->ClassID().PartA()));
            w.WriteValue(static_cast<uint32_t>(cd->ClassID().PartB()));
            w.WriteValue(static_cast<int16_t>(pb->ID()));
            w.EndChunk();
        }
        w.BeginChunk(kDataChunk);
        if (t->Save(&w) != IO_OK) {
            MSTR name;
            t->GetClassName(name);
            error = L"object \"" + std::wstring(name) + L"\" failed to save";
            return false;
        }
        w.EndChunk();
        w.BeginChunk(kRefsChunk);
        const int n = t->NumRefs();
        w.WriteValue(static_cast<int32_t>(n));
        for (int i = 0; i < n; ++i) {
            ReferenceTarget* r = t->GetReference(i);
            // collect followed these same references, so at relies on finding each non-null one in
            // the index.
            w.WriteValue(static_cast<int32_t>(r ? index.at(r) : -1));
        }
        w.EndChunk();
        w.EndChunk();
    }
    w.EndChunk();
    w.BeginChunk(kGlobalsChunk);
    int unitType = 0;
    double unitScale = 1;
    GetMasterUnitInfo(&unitType, &unitScale);
    // readGlobals reads these four values in this order and with these widths, so a change here
    // needs the same change there.
    w.WriteValue(static_cast<int32_t>(currentTime()));
    w.WriteValue(static_cast<int32_t>(GetFrameRate()));
    w.WriteValue(static_cast<int32_t>(unitType));
    w.WriteValue(unitScale);
    w.EndChunk();
    writeRenderSettings(w, [&index](ReferenceTarget* t) {
        const auto it = index.find(t);
        return it == index.end() ? -1 : it->second;
    });
    if (!w.ok()) {
        error = w.error().empty() ? L"an object left a chunk open" : w.error();
        return false;
    }
    bytes = w.bytes();
    return true;
}

namespace {

// The steps of a scene load. Each returns false on failure with a message in error; an empty
// message stands for the reader's own error ("damaged scene file" without one).

// Whether the last reader failure is a reader error (empty message) or the given one.
std::wstring unlessFailed(const ChunkReader& r, std::wstring message) { return r.failed() ? std::wstring() : std::move(message); }

// The magic is tested before the version, so a file of another kind is told apart from a scene
// file of a different version. The version has to match exactly; neither older nor newer ones are
// taken.
bool readHeader(ChunkReader& r, std::wstring& error) {
    uint32_t magic = 0, version = 0;
    if (r.OpenChunk() != IO_OK || r.CurChunkID() != kHeaderChunk || r.ReadValue(magic) != IO_OK || r.ReadValue(version) != IO_OK ||
        magic != kSceneMagic) {
        error = L"not a scene file (no scene header)";
        return false;
    }
    if (version != kSceneVersion) {
        error = L"scene file version " + std::to_wstring(version) + L" is not supported";
        return false;
    }
    r.CloseChunk();
    return true;
}

// The nodes of a scene file's object table, counted from the classes of its entries before any
// object is made; what is not a whole table counts as far as it goes (the load says what is wrong).
size_t countNodes(const std::vector<uint8_t>& bytes) {
    ChunkReader r(bytes);
    std::wstring error;
    int32_t count = 0;
    if (!readHeader(r, error) || r.OpenChunk() != IO_OK || r.CurChunkID() != kTableChunk || r.ReadValue(count) != IO_OK) {
        return 0;
    }
    size_t nodes = 0;
    // The count is not checked against the file's size here: a count that is too large just ends
    // the loop at the first entry that cannot be opened, and a negative one gives 0.
    for (int32_t e = 0; e < count; ++e) {
        uint32_t sclass = 0;
        if (r.OpenChunk() != IO_OK || r.CurChunkID() != kEntryChunk || r.OpenChunk() != IO_OK || r.CurChunkID() != kClassChunk ||
            r.ReadValue(sclass) != IO_OK) {
            break;
        }
        nodes += sclass == BASENODE_CLASS_ID ? 1 : 0;
        // The class chunk, then the rest of the entry.
        if (r.CloseChunk() != IO_OK || r.CloseChunk() != IO_OK) break;
    }
    return nodes;
}

// Creates the object of table entry e from its class (and, for a parameter block, its owner's
// block description); leaves c.obj null with error set when it cannot.
bool createEntryObject(ChunkReader& r, int32_t e, Created& c, std::wstring& error) {
    uint32_t sclass = 0, a = 0, b = 0;
    if (r.OpenChunk() != IO_OK || r.CurChunkID() != kClassChunk || r.ReadValue(sclass) != IO_OK || r.ReadValue(a) != IO_OK ||
        r.ReadValue(b) != IO_OK || r.CloseChunk() != IO_OK) {
        error = unlessFailed(r, L"object " + std::to_wstring(e) + L" has no class");
        return false;
    }
    // The description has to be known to this process, which means the owner's class is
    // registered; otherwise the whole load fails rather than dropping the block.
    if (sclass == PARAMETER_BLOCK2_CLASS_ID) {
        uint32_t os = 0, oa = 0, ob = 0;
        int16_t blockId = 0;
        if (r.OpenChunk() != IO_OK || r.CurChunkID() != kBlockDescChunk || r.ReadValue(os) != IO_OK || r.ReadValue(oa) != IO_OK ||
            r.ReadValue(ob) != IO_OK || r.ReadValue(blockId) != IO_OK || r.CloseChunk() != IO_OK) {
            error = unlessFailed(r, L"parameter block " + std::to_wstring(e) + L" names no owner class");
            return false;
        }
        ParamBlockDesc2* desc = findParamBlockDesc(os, Class_ID(oa, ob), blockId);
        if (!desc) {
            error = L"object " + std::to_wstring(e) + L": no parameter block " + std::to_wstring(blockId) + L" of class " +
                    classText(os, Class_ID(oa, ob));
            return false;
        }
        // Made without an owner; the owner gets the block when loadObjects wires its references.
        c.obj = CreateParameterBlock2(desc, nullptr);
        return true;
    }
    if (sclass == BASENODE_CLASS_ID) {
        c.obj = new INode();
        return true;
    }
    ClassDesc* cd = classDirectory().find(sclass, Class_ID(a, b));
    void* made = cd ? cd->Create(TRUE) : nullptr;
    // Create returns a void pointer, so it is first taken as Animatable, and the dynamic cast then
    // checks that it can be referenced. An object that fails this check has no owner and is
    // deleted on the spot. An unregistered class ends in the same message.
    c.obj = made ? dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(made)) : nullptr;
    if (!c.obj) {
        if (made) {
            static_cast<Animatable*>(made)->DeleteThis();
        }
        error = L"object " + std::to_wstring(e) + L" has an unknown class " + classText(sclass, Class_ID(a, b));
        return false;
    }
    return true;
}

// The data chunk's place and the reference list of entry e (count entries in the table).
bool readEntryData(ChunkReader& r, int32_t e, int32_t count, Created& c, std::wstring& error) {
    if (r.OpenChunk() != IO_OK || r.CurChunkID() != kDataChunk) {
        error = unlessFailed(r, L"object " + std::to_wstring(e) + L" has no data");
        return false;
    }
    // Only the place of the data is noted here. It is loaded later by loadObjects, once every
    // object of the table exists, so that data may refer to objects further on.
    c.dataStart = r.position();
    c.dataSize = r.CurChunkLength();
    if (r.CloseChunk() != IO_OK || r.OpenChunk() != IO_OK || r.CurChunkID() != kRefsChunk) {
        error = unlessFailed(r, L"object " + std::to_wstring(e) + L" has no reference list");
        return false;
    }
    int32_t nrefs = 0;
    if (r.ReadValue(nrefs) != IO_OK) {
        // An empty message makes loadSceneBytes report the reader's own error instead.
        error.clear();
        return false;
    }
    // A reference takes 4 bytes, so with 40 bytes left at most 10 can follow. Testing this before
    // the resize keeps a damaged count from asking for a huge amount of memory; the sign is tested
    // first because the cast would turn a negative count into a very large one.
    if (nrefs < 0 || static_cast<size_t>(nrefs) > r.remaining() / 4) {
        error = L"object " + std::to_wstring(e) + L" has a bad reference count " + std::to_wstring(nrefs);
        return false;
    }
    c.refs.resize(static_cast<size_t>(nrefs));
    for (int32_t& ref : c.refs) {
        if (r.ReadValue(ref) != IO_OK) {
            error.clear();
            return false;
        }
        // With 5 entries in the table, -1 (null) and 0 to 4 are accepted. The test is against the
        // whole count, not the entries read so far, because references may point forward.
        if (ref < -1 || ref >= count) {
            error = L"object " + std::to_wstring(e) + L" refers to object " + std::to_wstring(ref) + L" of " + std::to_wstring(count);
            return false;
        }
    }
    // The first call closes the reference list, the second the entry that readObjectTable opened.
    if (r.CloseChunk() != IO_OK || r.CloseChunk() != IO_OK) {
        error.clear();
        return false;
    }
    return true;
}

// The object table: every entry's object is created (into created, also on failure, so that
// the caller can discard them) and its data and references located.
bool readObjectTable(ChunkReader& r, std::vector<Created>& created, std::wstring& error) {
    if (r.OpenChunk() != IO_OK || r.CurChunkID() != kTableChunk) {
        error = unlessFailed(r, L"scene file has no object table");
        return false;
    }
    int32_t count = 0;
    if (r.ReadValue(count) != IO_OK) {
        error.clear();
        return false;
    }
    // Each entry takes at least its chunk headers: a larger count is a lie.
    if (count < 0 || count > kMaxObjects || static_cast<size_t>(count) > r.remaining() / 24) {
        error = L"object count " + std::to_wstring(count) + L" does not fit the file";
        return false;
    }
    created.reserve(static_cast<size_t>(count));
    for (int32_t e = 0; e < count; ++e) {
        if (r.OpenChunk() != IO_OK || r.CurChunkID() != kEntryChunk) {
            error = unlessFailed(r, L"object " + std::to_wstring(e) + L" is missing");
            return false;
        }
        Created c;
        if (!createEntryObject(r, e, c, error)) {
            return false;
        }
        // Added before its data is read, so that the object is already in created, and can be
        // discarded, when readEntryData fails. When createEntryObject fails there is no object to
        // lose.
        created.push_back(c);
        if (!readEntryData(r, e, count, created.back(), error)) {
            return false;
        }
    }
    if (r.CloseChunk() != IO_OK) {
        error.clear();
        return false;
    }
    return true;
}

struct LoadedGlobals {
    int32_t time = 0, fps = 30, unitType = 0;
    double unitScale = 1;
};

bool readGlobals(ChunkReader& r, LoadedGlobals& g, std::wstring& error) {
    if (r.OpenChunk() != IO_OK || r.CurChunkID() != kGlobalsChunk || r.ReadValue(g.time) != IO_OK || r.ReadValue(g.fps) != IO_OK ||
        r.ReadValue(g.unitType) != IO_OK || r.ReadValue(g.unitScale) != IO_OK) {
        error = unlessFailed(r, L"scene file has no globals");
        return false;
    }
    // The frame rate must divide the ticks of a second, so that a frame is a whole number of
    // ticks: at 4800 ticks, 30 gives 160, while 29 leaves a remainder and is refused. Zero is
    // ruled out before the division. Written as not greater than 0, the scale test also refuses
    // NaN.
    if (g.fps <= 0 || TIME_TICKSPERSEC % g.fps != 0 || g.unitType < UNITS_INCHES || g.unitType > UNITS_KILOMETERS ||
        !(g.unitScale > 0) || g.unitScale > 1e12) {
        error = L"scene globals are out of range";
        return false;
    }
    if (r.CloseChunk() != IO_OK) {
        error.clear();
        return false;
    }
    return true;
}

// The optional render-settings chunk after the globals; has tells whether there was one.
bool readOptionalRenderSettings(ChunkReader& r, int32_t count, RenderSettingsRecord& settings, bool& has, std::wstring& error) {
    has = false;
    // A file that ends after the globals is complete and simply has no render settings. A chunk
    // with another id in this place is ignored as well and the load goes on.
    if (r.remaining() == 0) {
        return true;
    }
    if (r.OpenChunk() != IO_OK) {
        error.clear();
        return false;
    }
    if (r.CurChunkID() != kRenderSettingsChunk) {
        return true;
    }
    if (!readRenderSettings(r, count, settings, error)) {
        return false;
    }
    has = true;
    return true;
}

// Every object loads its own chunks (readers keep the post-load work), then gets its references.
bool loadObjects(const std::vector<uint8_t>& bytes, std::vector<Created>& created,
                 const std::function<ReferenceTarget*(int)>& target, std::vector<std::unique_ptr<ChunkReader>>& readers,
                 std::wstring& error) {
    for (size_t e = 0; e < created.size(); ++e) {
        Created& c = created[e];
        // The reader is given just this object's data, so an object that reads too far fails
        // instead of running into its neighbour's. Holding readers by pointer keeps their
        // addresses fixed as the vector grows; they live on until runPostLoad is called.
        readers.push_back(std::make_unique<ChunkReader>(bytes.data() + c.dataStart, c.dataSize));
        ChunkReader& sub = *readers.back();
        sub.setRefTargetFunction(target);
        // Both are tested because an object may answer IO_OK although its reader has failed.
        if (c.obj->Load(&sub) != IO_OK || sub.failed()) {
            MSTR name;
            c.obj->GetClassName(name);
            error = L"object " + std::to_wstring(e) + L" (" + std::wstring(name) + L") failed to load" +
                    (sub.ErrorMessage().empty() ? std::wstring() : L": " + sub.ErrorMessage());
            return false;
        }
    }
    // A second pass, since Load may change how many references an object has. If the file lists 5
    // and the object has 3, the first 3 are set and the rest dropped. A reference that is already
    // right is not replaced.
    for (size_t e = 0; e < created.size(); ++e) {
        Created& c = created[e];
        const int n = c.obj->NumRefs();
        for (int i = 0; i < static_cast<int>(c.refs.size()) && i < n; ++i) {
            ReferenceTarget* t = target(c.refs[static_cast<size_t>(i)]);
            if (c.obj->GetReference(i) != t && c.obj->ReplaceReference(i, t) != REF_SUCCEED) {
                error = L"object " + std::to_wstring(e) + L" cannot refer to object " + std::to_wstring(c.refs[static_cast<size_t>(i)]);
                return false;
            }
        }
    }
    return true;
}

// The loaded nodes join the scene under their parents (the root for top nodes and for a
// parent loop in the file); objects of the table that nothing uses are deleted.
void attachLoaded(std::vector<Created>& created, const RenderSettingsRecord* renderSettings, std::vector<INode*>* topNodes) {
    INode* root = rootNode();
    std::vector<INode*> nodes;
    std::vector<ReferenceTarget*> orphans;
    for (size_t e = 0; e < created.size(); ++e) {
        Created& c = created[e];
        if (auto* node = dynamic_cast<INode*>(c.obj)) {
            // An object without dependents is left out of the orphans when the render settings
            // name it by its table index. Counting dependents works only after the LoadHolder has
            // let go, as its references would count too.
            nodes.push_back(node);
        } else if (c.obj->NumDependents() == 0 && !(renderSettings && recordHolds(*renderSettings, static_cast<int>(e)))) {
            orphans.push_back(c.obj); // in the table, used by nothing
        }
    }
    for (INode* node : nodes) {
        INode* parent = node->loadedParent() ? node->loadedParent() : root;
        parent->AttachChild(node, FALSE);
        // Shows whether the attachment took effect. If two nodes name each other as parent, the
        // first goes under the second, the second cannot then go under the first, and it ends up
        // under the root, where it counts as a top node.
        if (node->GetParentNode() != parent) {
            parent = root;
            root->AttachChild(node, FALSE);
        }
        if (parent == root && topNodes) {
            topNodes->push_back(node);
        }
    }
    // None of these had a dependent, so none is referred to by another in the list, and deleting
    // one does not delete a later one.
    for (ReferenceTarget* o : orphans) {
        o->DeleteMe();
    }
}

} // namespace

bool loadSceneBytes(const std::vector<uint8_t>& bytes, std::wstring& error, std::vector<INode*>* topNodes) {
    host::SceneEdit edit;
    ChunkReader r(bytes);
    std::vector<Created> created;
    std::unique_ptr<LoadHolder> holder;
    std::wstring message;
    // Picks the most telling message: that of the step, else the reader's, else a general one.
    // Valid at any stage, since discard skips null objects and the holder may not exist yet.
    auto fail = [&]() {
        error = message.empty() ? (r.ErrorMessage().empty() ? L"damaged scene file" : r.ErrorMessage()) : message;
        discard(created); // the holder keeps new objects alive while other objects let go of them
        holder.reset();
        return false;
    };
    LoadedGlobals globals;
    RenderSettingsRecord renderSettings;
    bool hasRenderSettings = false;
    // The steps share one reader and depend on its position, so they must run in file order; the
    // first failure stops the chain. By the last step created holds the full table, and its size
    // is the bound for the indices in the render settings.
    if (!readHeader(r, message) || !readObjectTable(r, created, message) || !readGlobals(r, globals, message) ||
        !readOptionalRenderSettings(r, static_cast<int32_t>(created.size()), renderSettings, hasRenderSettings, message)) {
        return fail();
    }
    // Created once the table is whole, so every entry has an object, and before loadObjects begins
    // to replace references.
    holder = std::make_unique<LoadHolder>(created);
    const std::function<ReferenceTarget*(int)> target = [&created](int i) -> ReferenceTarget* {
        return i >= 0 && i < static_cast<int>(created.size()) ? created[static_cast<size_t>(i)].obj : nullptr;
    };
    std::vector<std::unique_ptr<ChunkReader>> readers;
    if (!loadObjects(bytes, created, target, readers, message) ||
        (hasRenderSettings && !checkRenderSettings(renderSettings, target, message))) {
        return fail();
    }
    // Success: globals, post-load work, and the nodes join the scene.
    SetFrameRate(globals.fps);
    SetMasterScale(globals.unitType, globals.unitScale);
    // Post-load work waits until all objects have their data and references, because it may look
    // at other objects. The frame rate and units are already those of the file by then.
    for (auto& rd : readers) {
        rd->runPostLoad();
    }
    // Has to come before attachLoaded, which finds unused objects by their having no dependents.
    // The render settings are applied in between, so that what they take up is already in use.
    holder.reset();
    if (hasRenderSettings) {
        applyRenderSettings(renderSettings, target);
    }
    attachLoaded(created, hasRenderSettings ? &renderSettings : nullptr, topNodes);
    setCurrentTime(globals.time);
    return true;
}

bool saveScene(const std::wstring& path, std::wstring& error, const SavedTextFunction& texts) {
    std::vector<uint8_t> bytes;
    // The file is written only when the whole scene could be turned into bytes, so an object that
    // fails to save leaves an existing file alone.
    return saveSceneBytes(bytes, error, texts) && writeFileAtomically(path, bytes, error);
}

std::wstring absoluteFileNames(IParamBlock2*, ParamID, ParamType2 type, const std::wstring& stored) {
    return base_type(type) == TYPE_FILENAME ? absoluteFileName(stored) : stored;
}

std::wstring absoluteFileName(const std::wstring& stored) {
    namespace fs = std::filesystem;
    // An empty name stays empty, and a name with a drive letter is returned unchanged.
    if (stored.empty() || (stored.size() >= 2 && stored[1] == L':')) return stored;
    const fs::path name = Nuvela::Win::pathFromWide(stored);
    std::error_code ec;
    fs::path found = name;
    // The name is tried as it stands first, then beside the scene file. With the scene
    // /work/a/room.max, maps/wood.png becomes /work/a/maps/wood.png if it exists there and not
    // under the current directory. If it is in neither place, it is made absolute from the current
    // directory.
    if (!fs::exists(name, ec) && name.is_relative()) {
        const MCHAR* scene = GetCOREInterface()->GetCurFilePath();
        if (scene && *scene) {
            const fs::path beside = Nuvela::Win::pathFromWide(scene).parent_path() / name;
            if (fs::exists(beside, ec)) found = beside;
        }
    }
    const fs::path absolute = fs::absolute(found, ec);
    return ec ? stored : Nuvela::Win::wideFromPath(absolute.lexically_normal());
}

namespace {

// What the last remembered scene file looked like when it was read. There is one record per
// process, so reading another file replaces it; an empty path means none was read yet. The mutex
// guards the other three fields.
struct SceneFileRecord {
    std::mutex mutex;
    std::filesystem::path path;
    size_t size = 0;
    size_t hash = 0;
};

SceneFileRecord& sceneFileRecord() {
    static SceneFileRecord record;
    return record;
}

std::filesystem::path comparablePath(const std::wstring& path) {
    std::error_code ec;
    const std::filesystem::path p = Nuvela::Win::pathFromWide(path);
    // Resolves links and dot segments in the part of the path that exists, so different spellings
    // of one file compare equal, even when the file itself has been removed. If that fails, the
    // path is only tidied as text.
    std::filesystem::path full = std::filesystem::weakly_canonical(p, ec);
    return ec ? std::filesystem::absolute(p, ec).lexically_normal() : full;
}

size_t hashOf(const std::vector<uint8_t>& bytes) {
    // The value is good only for comparing within one run: std::hash may give other results in
    // another program or build, so it must not be stored in a file.
    return std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

void rememberSceneFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    SceneFileRecord& r = sceneFileRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.path = comparablePath(path);
    r.size = bytes.size();
    r.hash = hashOf(bytes);
}

bool sceneFileUnchanged(const std::wstring& path, std::wstring* why) {
    SceneFileRecord& r = sceneFileRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Only the remembered file is protected: with nothing read yet, or for any other path, the
    // answer is true.
    if (r.path.empty() || comparablePath(path) != r.path) return true;
    std::vector<uint8_t> now;
    std::wstring error;
    // A file that can no longer be read counts as changed. The sizes are compared first, which
    // avoids hashing when they already differ.
    if (readFile(path, now, error) && now.size() == r.size && hashOf(now) == r.hash) return true;
    if (why) *why = L"\"" + path + L"\" changed since it was read (another program wrote, replaced or removed it): nothing is written over it";
    return false;
}

namespace {

// Whether bytes begin as a scene file does (its header chunk and magic).
bool startsAsSceneFile(const uint8_t* bytes, size_t size) {
    ChunkReader r(bytes, size);
    uint32_t magic = 0;
    return r.OpenChunk() == IO_OK && r.CurChunkID() == kHeaderChunk && r.ReadValue(magic) == IO_OK && magic == kSceneMagic;
}

// A scene file (.max) given under the name of a text file is said so, with how to load it.
bool binarySceneNamedAs(const std::wstring& path, const wchar_t* kind, std::wstring& error) {
    std::FILE* f = Nuvela::Win::fopenRegularFile(Nuvela::Win::pathFromWide(path).string());
    if (!f) return false; // the reader says why
    uint8_t head[16] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (!startsAsSceneFile(head, n)) return false;
    error = L"\"" + path + L"\": this is a binary scene file (.max), not " + kind +
            L": a scene file is read by its extension; give it the extension .max to load it";
    return true;
}

} // namespace

bool loadScene(const std::wstring& path, std::wstring& error, std::vector<INode*>* topNodes, SceneGlobals* globals) {
    host::SceneEdit edit;
    std::wstring ext;
    const size_t dot = path.find_last_of(L'.');
    // The last dot starts an extension only if no slash follows it: scenes.v2/room has none. The
    // extension is lower-cased, so Room.MAX is read as a .max file.
    if (dot != std::wstring::npos && path.find_first_of(L'/', dot) == std::wstring::npos) {
        for (wchar_t c : path.substr(dot + 1)) {
            ext += static_cast<wchar_t>(std::towlower(c));
        }
    }
    if ((ext == L"json" && binarySceneNamedAs(path, L"JSON text", error)) || (ext == L"obj" && binarySceneNamedAs(path, L"an OBJ file", error))) {
        return false;
    }
    if (ext == L"json") {
        // A caller that passes globals gets the render settings to deal with, and the core
        // interface is not touched here.
        if (globals) {
            return loadJsonScene(path, error, topNodes, globals);
        }
        // Without a caller to take them, the scene's render settings go to the core interface.
        SceneGlobals g;
        if (!loadJsonScene(path, error, topNodes, &g)) {
            return false;
        }
        Interface* ip = GetCOREInterface();
        if (auto* renderer = dynamic_cast<Renderer*>(g.renderer)) {
            ip->AssignProductionRenderer(renderer);
        } else if (g.renderer) {
            // Not a Renderer, so nothing takes it over, and it is deleted here.
            g.renderer->DeleteMe();
        }
        if (g.environment) {
            ip->SetEnvironmentMap(g.environment);
        }
        ip->SetUseEnvironmentMap(g.useEnvironment ? TRUE : FALSE);
        if (g.hasBackground) {
            ip->SetBackGround(0, Point3(g.background.r, g.background.g, g.background.b));
        }
        // A size of 0 means the scene gave none, and the current width or height stays.
        if (g.width > 0) {
            ip->SetRendWidth(g.width);
        }
        if (g.height > 0) {
            ip->SetRendHeight(g.height);
        }
        setRenderRegion(g.region);
        if (IRenderElementMgr* mgr = ip->GetCurRenderElementMgr()) {
            for (ReferenceTarget* e : g.elements) {
                mgr->AddRenderElement(dynamic_cast<IRenderElement*>(e));
            }
        }
        return true;
    }
    if (ext == L"obj") {
        return importObjScene(path, error, topNodes);
    }
    if (ext != L"max") {
        error = L"\"" + path + L"\": unknown scene file type (.max, .json and .obj are read)";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error)) {
        return false;
    }
    // Each object copies its chunks as it loads: the file's size again beside its nodes.
    if (!sceneFitsTheMemoryLimit(path, countNodes(bytes), bytes.size(), error)) {
        return false;
    }
    if (!loadSceneBytes(bytes, error, topNodes)) {
        error = L"\"" + path + L"\": " + error;
        return false;
    }
    // Remembered only after a successful load, with the very bytes that were loaded, so
    // sceneFileUnchanged compares against what the scene really came from. JSON and OBJ scenes
    // returned earlier and are not remembered here.
    rememberSceneFile(path, bytes);
    return true;
}

void clearScene() {
    host::SceneEdit edit;
    INode* root = rootNode();
    // The count is read anew each round, so nodes that move up to the root while another is
    // deleted are removed as well. Render settings are left as they are.
    while (root->NumberOfChildren() > 0) {
        root->GetChildNode(root->NumberOfChildren() - 1)->DeleteMe();
    }
}

} // namespace host

namespace host {

namespace {

// Gathers the file names that objects report, in the order first met and without repeats; null and
// empty names are skipped.
class CollectAssets : public AssetEnumCallback {
public:
    void RecordAsset(const MCHAR* fileName) override {
        if (!fileName || !*fileName) return;
        const std::wstring name(fileName);
        if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
    }
    std::vector<std::wstring> files;
};

void collect(INode* root, CollectAssets& assets, DWORD flags) {
    // Asks the object of each node below root; a node without an object is passed over. The flags
    // go to the objects unchanged and decide there what is reported.
    forEachBelow(root, [&assets, flags](INode* node) {
        if (Object* obj = node->GetObjectRef()) obj->EnumAuxFiles(assets, flags);
    });
}

} // namespace

std::vector<std::wstring> sceneAuxFiles(DWORD flags) {
    CollectAssets assets;
    collect(rootNode(), assets, flags);
    return assets.files;
}

} // namespace host
