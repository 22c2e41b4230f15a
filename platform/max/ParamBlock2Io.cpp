// Parameter-block copies, clones, saving and loading.
#include "ParamBlock2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "ChunkIO.h"
#include "ClassDesc.h"
#include "INode.h"
#include "Mtl.h"
#include "MaxWin.h"
#include "Notify.h"
#include "ParamBlock2Detail.h"
#include "ParamMap2.h"
#include "SceneLock.h"
#include "win/CodePage.h"

using host::PbKind;
using namespace host::pbdetail;

// ---- Clone, assign ----------------------------------------------------------------------------

void IParamBlock2::copyValues(IParamBlock2& src) {
    // Entries are matched by index alone, so both blocks must share one descriptor: Assign checks
    // this, and Clone builds its copy from the same desc_.
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const int index = static_cast<int>(i);
        if (std::vector<Entry>* tab = table(index)) {
            *tab = *src.table(index);
        } else {
            values_[i] = src.values_[i];
        }
        // The copied pointer was never registered as a reference of this block, so it is cleared
        // here and the caller adds it again through storeRef. A P_NO_REF parameter is not covered
        // by isRefParam and keeps the plain pointer it copied.
        if (isRefParam(*desc_->paramdefs[i])) {
            for (Entry& e : entriesOf(index)) {
                e.ref = nullptr; // stored below as references of this block
            }
        }
    }
    // A copied table can differ in length from the one it replaced, which changes how many
    // reference slots the block has.
    refMapDirty_ = true;
}

// Makes this block's values equal to those of another block with the same descriptor. Targets are
// shared, not cloned. A null source, a different descriptor or the block itself leaves everything
// unchanged and sends no notification.
void IParamBlock2::Assign(IParamBlock2* other) {
    host::SceneEdit edit;
    if (!other || other->desc_ != desc_ || other == this) {
        return;
    }
    // Old references must go before copyValues, which overwrites the entries and nulls their
    // pointers directly. A reference still held at that point would lose its pointer without being
    // released.
    for (int s = NumRefs(); s-- > 0;) {
        if (GetReference(s)) {
            ReplaceReference(s, nullptr);
        }
    }
    copyValues(*other);
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        if (!isRefParam(*desc_->paramdefs[i])) {
            continue;
        }
        const std::span<Entry> src = other->entriesOf(static_cast<int>(i));
        for (size_t j = 0; j < src.size(); ++j) {
            // Empty slots need no work, since copyValues has already left the matching entry null.
            if (ReferenceTarget* r = src[j].ref) {
                storeRef(static_cast<int>(i), static_cast<int>(j), r);
            }
        }
    }
    // Sent once, after values and references are both in place, so dependents that react to it
    // read the finished state.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// Builds a new block in two passes: plain values first through copyValues, then each reference
// through storeRef, pointing at the clone of its target or, for a node, at the same node.
RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
    auto* pb = new IParamBlock2(desc_, nullptr);
    // Registered before any target is cloned, so a reference chain that leads back to this block
    // finds pb in the remap instead of cloning the block again.
    remap.AddEntry(this, pb);
    pb->copyValues(*this);
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        // P_NO_REF pointers are skipped as well, so the clone goes on pointing at the same object
        // as the original.
        if (!isRefParam(pd)) {
            continue;
        }
        const std::span<Entry> src = entriesOf(static_cast<int>(i));
        for (size_t j = 0; j < src.size(); ++j) {
            ReferenceTarget* r = src[j].ref;
            if (!r) {
                continue;
            }
            // Nodes are shared by the copy; everything else is cloned (once per clone).
            ReferenceTarget* copy = base_type(pd.type) == TYPE_INODE ? r : remap.CloneRef(r);
            pb->storeRef(static_cast<int>(i), static_cast<int>(j), copy);
        }
    }
    BaseClone(this, pb, remap);
    return pb;
}

// ---- Save and load ----------------------------------------------------------------------------

namespace {

constexpr USHORT kPbHeaderChunk = 0x0001;
constexpr USHORT kPbParamChunk = 0x0002;

// Tag byte written in front of each value. loadValue compares it with the parameter's kind, and
// the numbers are stored in saved files, so existing ones must keep their meaning.
enum EntryKind : uint8_t { kNumConst = 0, kNumKeys = 1, kText = 2, kRef = 3, kMatrix = 4 };

// Writes the tag, a 32-bit length and the converted bytes without a terminator. The length counts
// bytes after conversion, not wide characters, and loadText relies on that. An empty text
// therefore takes 1 + 4 = 5 bytes.
void saveText(ISave* isave, const MSTR& text) {
    isave->WriteValue(static_cast<uint8_t>(kText));
    const std::string u = Nuvela::Win::wideToMultiByte(text.data(), text.size());
    isave->WriteValue(static_cast<uint32_t>(u.size()));
    ULONG n = 0;
    isave->Write(u.data(), static_cast<ULONG>(u.size()), &n);
}

// What saveNum writes: four floats (16 bytes) and an int (4 bytes). A key puts a 4-byte time in
// front, which gives the 24 below. Both must follow any change to saveNum.
constexpr size_t kNumBytes = 20;
constexpr size_t kKeyBytes = 24;

// Writes the float array and the int whatever the parameter's kind, so a single float takes as
// much room as a Point4 and readNumFrom needs no kind. The two functions must keep the same order.
void saveNum(ISave* s, const IParamBlock2::Num& n) {
    s->WriteValue(n.v);
    s->WriteValue(n.i);
}

IOResult readNumFrom(ILoad* l, IParamBlock2::Num& n) {
    if (l->ReadValue(n.v) != IO_OK) {
        return IO_ERROR;
    }
    return l->ReadValue(n.i);
}

// A load failure: the reader (when the load reads one) records why, naming the block.
IOResult loadFailure(host::ChunkReader* reader, const ParamBlockDesc2& desc, const std::wstring& message) {
    if (reader) {
        reader->fail(L"parameter block \"" + desc.int_name + L"\": " + message);
    }
    return IO_ERROR;
}

// Without a ChunkReader the bytes left are unknown. SIZE_MAX then keeps the count and length
// limits derived from it from turning down ordinary values.
size_t remainingIn(host::ChunkReader* reader) { return reader ? reader->remaining() : SIZE_MAX; }

// The header chunk: the saved block id and class must be this block's.
IOResult loadHeader(ILoad* iload, host::ChunkReader* reader, const ParamBlockDesc2& desc) {
    uint32_t sclass = 0, a = 0, b = 0;
    int16_t blockId = 0;
    int32_t version = 0;
    // The order and widths mirror the header written by Save. The version is read with the rest
    // but takes no part in the checks below.
    if (iload->ReadValue(sclass) != IO_OK || iload->ReadValue(a) != IO_OK || iload->ReadValue(b) != IO_OK ||
        iload->ReadValue(blockId) != IO_OK || iload->ReadValue(version) != IO_OK) {
        return IO_ERROR;
    }
    if (blockId != desc.ID) {
        return loadFailure(reader, desc,
                           L"saved block id " + std::to_wstring(blockId) + L" differs from " + std::to_wstring(desc.ID));
    }
    // A descriptor without a class descriptor has nothing to compare, and Save wrote zeros for it,
    // so the class test is skipped.
    if (desc.cd && (desc.cd->ClassID() != Class_ID(a, b) || desc.cd->SuperClassID() != sclass)) {
        return loadFailure(reader, desc, L"saved for another class");
    }
    return IO_OK;
}

// The keys of an animated number of parameter id, in increasing time.
IOResult loadKeys(ILoad* iload, host::ChunkReader* reader, const ParamBlockDesc2& desc, int16_t id, IParamBlock2::Keys& track) {
    int32_t nkeys = 0;
    if (iload->ReadValue(nkeys) != IO_OK) {
        return IO_ERROR;
    }
    // Checked before the vector is allocated, so a damaged count cannot ask for more keys than the
    // chunk can hold: with 240 bytes left, at most 240 / 24 = 10 pass. Testing for less than 1
    // first also keeps a negative count from turning into a huge size_t.
    if (nkeys < 1 || static_cast<size_t>(nkeys) > remainingIn(reader) / kKeyBytes) {
        return loadFailure(reader, desc, L"parameter " + std::to_wstring(id) + L" has a bad key count " + std::to_wstring(nkeys));
    }
    std::vector<IParamBlock2::Key> keys(static_cast<size_t>(nkeys));
    for (IParamBlock2::Key& key : keys) {
        int32_t t = 0;
        if (iload->ReadValue(t) != IO_OK || readNumFrom(iload, key.v) != IO_OK) {
            return IO_ERROR;
        }
        key.t = t;
    }
    if (!track.assign(std::move(keys))) {
        return loadFailure(reader, desc, L"parameter " + std::to_wstring(id) + L" has keys out of order");
    }
    return IO_OK;
}

// The text of parameter id: a string value, or a bitmap value named by its file.
IOResult loadText(ILoad* iload, host::ChunkReader* reader, const ParamBlockDesc2& desc, int16_t id, host::PbKind k,
                  IParamBlock2::Entry& e) {
    uint32_t len = 0;
    if (iload->ReadValue(len) != IO_OK) {
        return IO_ERROR;
    }
    // The length comes from the file and sizes the buffer below, so it is held to the bytes left
    // in the chunk first.
    if (len > remainingIn(reader)) {
        return loadFailure(reader, desc, L"parameter " + std::to_wstring(id) + L" has a text longer than its chunk");
    }
    std::string u(len, '\0');
    ULONG n = 0;
    if (iload->Read(u.data(), len, &n) != IO_OK) {
        return IO_ERROR;
    }
    MSTR text = Nuvela::Win::multiByteToWide(u.data(), u.size());
    if (k == host::PbKind::String) {
        e.setStr(std::move(text));
    } else if (!text.empty()) {
        // The entry receives the result of copyBitmapValue, because named is a local that ends
        // with this block. An empty name, which Save writes for a missing bitmap, leaves the entry
        // as loadValue prepared it.
        PBBitmap named{BitmapInfo(text.c_str())};
        e.setBitmap(IParamBlock2::copyBitmapValue(&named));
    }
    return IO_OK;
}

} // namespace

// Writes one header chunk, then one chunk per non-transient parameter: id, type, entry count, and
// for each entry a tag byte with its data. Storing the ID instead of the index lets parameters
// change position in the descriptor without breaking saved files.
IOResult IParamBlock2::Save(ISave* isave) {
    isave->BeginChunk(kPbHeaderChunk);
    const uint32_t sclass = desc_->cd ? static_cast<uint32_t>(desc_->cd->SuperClassID()) : 0;
    const Class_ID cid = desc_->cd ? desc_->cd->ClassID() : Class_ID(0, 0);
    isave->WriteValue(sclass);
    isave->WriteValue(static_cast<uint32_t>(cid.PartA()));
    isave->WriteValue(static_cast<uint32_t>(cid.PartB()));
    isave->WriteValue(static_cast<int16_t>(desc_->ID));
    isave->WriteValue(static_cast<int32_t>(desc_->version));
    isave->EndChunk();
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (pd.flags & P_TRANSIENT) {
            continue;
        }
        const PbKind k = host::pbKind(pd.type);
        const std::span<const Entry> entries = entriesOf(static_cast<int>(i));
        isave->BeginChunk(kPbParamChunk);
        isave->WriteValue(static_cast<int16_t>(pd.ID));
        isave->WriteValue(static_cast<int32_t>(pd.type));
        isave->WriteValue(static_cast<int32_t>(entries.size()));
        for (const Entry& e : entries) {
            switch (k) {
            case PbKind::Float:
            case PbKind::Int:
            case PbKind::Point3:
            case PbKind::Point4:
                if (!e.keyed()) {
                    isave->WriteValue(static_cast<uint8_t>(kNumConst));
                    saveNum(isave, e.n);
                } else {
                    isave->WriteValue(static_cast<uint8_t>(kNumKeys));
                    isave->WriteValue(static_cast<int32_t>(e.keys().size()));
                    for (const Key& key : e.keys().keys()) {
                        isave->WriteValue(static_cast<int32_t>(key.t));
                        saveNum(isave, key.v);
                    }
                }
                break;
            case PbKind::String: {
                std::wstring text(e.str().data(), e.str().size());
                // A ChunkWriter may supply different text for the file. Only the local copy is
                // replaced, so the block's own string stays as it was.
                if (auto* writer = dynamic_cast<host::ChunkWriter*>(isave)) text = writer->savedText(this, pd.ID, pd.type, text);
                saveText(isave, text);
                break;
            }
            case PbKind::Bitmap: // its file name; the bitmap itself belongs to a render
                saveText(isave, e.bitmap() ? MSTR(e.bitmap()->bi.Name()) : MSTR());
                break;
            case PbKind::Ref:
                isave->WriteValue(static_cast<uint8_t>(kRef));
                // -1 stands for an empty reference; loadValue looks up a target only for ids of 0
                // or more.
                isave->WriteValue(static_cast<int32_t>(e.ref ? isave->GetRefID(e.ref) : -1));
                break;
            case PbKind::Matrix: {
                isave->WriteValue(static_cast<uint8_t>(kMatrix));
                // An unset matrix is written as a default Matrix3, so the record has the same
                // layout either way, and loading it stores a matrix in the entry.
                const Matrix3 m = e.matrix() ? *e.matrix() : Matrix3();
                isave->WriteValue(m.m);
                isave->WriteValue(m.flags);
                break;
            }
            default:
                break;
            }
        }
        isave->EndChunk();
    }
    return IO_OK;
}

// Brings a parameter back to fresh entries before loading. References are released through
// storeRef first, since clearing the entries would drop the pointers without releasing them. For a
// parameter that is not a table, count is ignored.
void IParamBlock2::resetEntries(int index, int count) {
    const std::span<Entry> old = entriesOf(index);
    for (int j = static_cast<int>(old.size()) - 1; j >= 0; --j) {
        if (old[static_cast<size_t>(j)].ref) {
            storeRef(index, j, nullptr);
        }
    }
    if (std::vector<Entry>* tab = table(index)) {
        // Resizing alone would keep the old contents of the entries that remain; clearing first
        // makes each one new.
        tab->clear();
        tab->resize(static_cast<size_t>(count));
    } else {
        values_[static_cast<size_t>(index)] = Entry();
    }
    refMapDirty_ = true;
}

// Reads one tagged value into an entry that resetEntries has already created. The tag must suit
// the parameter's kind; a mismatch passes every branch and ends in the failure at the bottom.
IOResult IParamBlock2::loadValue(ILoad* iload, host::ChunkReader* reader, int index, int tabIndex, int16_t id) {
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    const PbKind k = host::pbKind(pd.type);
    Entry& e = *entry(index, tabIndex);
    // Set before reading because an empty reference or an empty bitmap name stores nothing, which
    // leaves this default in place.
    setDefault(index, e);
    uint8_t kind = 0;
    if (iload->ReadValue(kind) != IO_OK) {
        return IO_ERROR;
    }
    const bool numeric = k == PbKind::Float || k == PbKind::Int || k == PbKind::Point3 || k == PbKind::Point4;
    if (numeric && kind == kNumConst) {
        // Every failed read becomes IO_ERROR, so an IO_END met inside a value is not passed up as
        // a normal end of data.
        return readNumFrom(iload, e.n) != IO_OK ? IO_ERROR : IO_OK;
    }
    if (numeric && kind == kNumKeys) {
        return loadKeys(iload, reader, *desc_, id, e.keysToSet()) != IO_OK ? IO_ERROR : IO_OK;
    }
    if ((k == PbKind::String || k == PbKind::Bitmap) && kind == kText) {
        return loadText(iload, reader, *desc_, id, k, e) != IO_OK ? IO_ERROR : IO_OK;
    }
    if (k == PbKind::Ref && kind == kRef) {
        int32_t refId = -1;
        if (iload->ReadValue(refId) != IO_OK) {
            return IO_ERROR;
        }
        if (refId >= 0) {
            ReferenceTarget* r = iload->GetRefTarget(refId);
            if (r && !refTypeAccepts(pd.type, r)) {
                return loadFailure(reader, *desc_, L"parameter " + std::to_wstring(id) + L" refers to an object of the wrong class");
            }
            if (r) {
                storeRef(index, tabIndex, r);
            }
        }
        return IO_OK;
    }
    if (k == PbKind::Matrix && kind == kMatrix) {
        // Read into a local first, so a read that fails halfway leaves the entry's matrix
        // untouched.
        Matrix3 m;
        if (iload->ReadValue(m.m) != IO_OK || iload->ReadValue(m.flags) != IO_OK) {
            return IO_ERROR;
        }
        e.matrixToSet() = m;
        return IO_OK;
    }
    return loadFailure(reader, *desc_, L"parameter " + std::to_wstring(id) + L" has a value of the wrong kind");
}

// One parameter chunk, open; a parameter this build does not have is left unread.
IOResult IParamBlock2::loadParam(ILoad* iload, host::ChunkReader* reader) {
    int16_t id = 0;
    int32_t type = 0, count = 0;
    if (iload->ReadValue(id) != IO_OK || iload->ReadValue(type) != IO_OK || iload->ReadValue(count) != IO_OK) {
        return IO_ERROR;
    }
    const int index = IDtoIndex(id);
    // Returning IO_OK lets Load close the chunk and go on with the next one. The parameter keeps
    // its current value, because resetEntries has not run yet.
    if (index < 0 || desc_->paramdefs[static_cast<size_t>(index)]->type != type) {
        // A parameter this build does not have (or no longer has with that type).
        return IO_OK;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    // The smallest saved value is 5 bytes, a tag plus a 4-byte reference id or a zero text length,
    // so 50 bytes left allow at most 10 entries. A table may have 0 entries, which empties it;
    // other parameters need exactly 1.
    if (count < 0 || (!is_tab(pd.type) && count != 1) || static_cast<size_t>(count) > remainingIn(reader) / 5) {
        return loadFailure(reader, *desc_, L"parameter " + std::to_wstring(id) + L" has a bad count " + std::to_wstring(count));
    }
    resetEntries(index, count);
    for (int j = 0; j < count; ++j) {
        const IOResult r = loadValue(iload, reader, index, j, id);
        if (r != IO_OK) {
            return r;
        }
    }
    return IO_OK;
}

// Walks the block's chunks until IO_END, sending each to loadHeader or loadParam. Chunks with
// another id are opened and closed without being read. The first failure ends the load, and
// parameters loaded before it keep their new values.
IOResult IParamBlock2::Load(ILoad* iload) {
    host::SceneEdit edit;
    auto* reader = dynamic_cast<host::ChunkReader*>(iload);
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        const USHORT cid = iload->CurChunkID();
        if (cid == kPbHeaderChunk) {
            if (loadHeader(iload, reader, *desc_) != IO_OK) {
                return IO_ERROR;
            }
        } else if (cid == kPbParamChunk) {
            const IOResult r = loadParam(iload, reader);
            if (r != IO_OK) {
                return r;
            }
        }
        if (iload->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    // The loop stops on any result but IO_OK, and only IO_END means that the chunks ran out
    // normally.
    if (res != IO_END) {
        return IO_ERROR;
    }
    if (desc_->flags & P_CALLSETS_ON_LOAD) {
        // Deferred until the whole load is done, because objects this block refers to may not have
        // their own data yet. The function captures this, so the block must still exist when it
        // runs.
        iload->AddPostLoadFunction([this]() { CallSets(); });
    }
    return IO_OK;
}
