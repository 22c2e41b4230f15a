// Parameter-block references and list parameters.
#include "ParamBlock2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// ---- References -------------------------------------------------------------------------------

void IParamBlock2::rebuildRefMap() {
    // Slots are numbered in descriptor order, then by table position. If the first reference
    // parameter has three entries and the next has one, slots 0 to 2 belong to the first and slot
    // 3 to the second.
    refMap_.clear();
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        if (!isRefParam(*desc_->paramdefs[i])) {
            continue;
        }
        for (size_t j = 0; j < entriesOf(static_cast<int>(i)).size(); ++j) {
            refMap_.emplace_back(static_cast<int>(i), static_cast<int>(j));
        }
    }
    refMapDirty_ = false;
}

// The inverse of the map: a linear search from (parameter, entry) to slot number. It gives -1 for
// a parameter that holds no counted references and for an entry outside its table.
int IParamBlock2::refSlot(int index, int tabIndex) {
    if (refMapDirty_) {
        rebuildRefMap();
    }
    for (size_t s = 0; s < refMap_.size(); ++s) {
        if (refMap_[s].first == index && refMap_[s].second == tabIndex) {
            return static_cast<int>(s);
        }
    }
    return -1;
}

// Entries count whether or not they hold a target, so the result follows table sizes and not the
// number of non-null references.
int IParamBlock2::NumRefs() {
    if (refMapDirty_) {
        rebuildRefMap();
    }
    return static_cast<int>(refMap_.size());
}

// Null means either an empty slot or an index out of range; the caller cannot tell the two apart.
RefTargetHandle IParamBlock2::GetReference(int i) {
    if (refMapDirty_) {
        rebuildRefMap();
    }
    if (i < 0 || static_cast<size_t>(i) >= refMap_.size()) {
        return nullptr;
    }
    Entry* e = entry(refMap_[static_cast<size_t>(i)].first, refMap_[static_cast<size_t>(i)].second);
    return e ? e->ref : nullptr;
}

// Stores the pointer and nothing more: no validator, accessor or change message runs from here.
// storeRef is the way in for a typed write.
void IParamBlock2::SetReference(int i, RefTargetHandle rtarg) {
    if (refMapDirty_) {
        rebuildRefMap();
    }
    if (i < 0 || static_cast<size_t>(i) >= refMap_.size()) {
        return;
    }
    if (Entry* e = entry(refMap_[static_cast<size_t>(i)].first, refMap_[static_cast<size_t>(i)].second)) {
        e->ref = rtarg;
    }
}

RefResult IParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    if (refMapDirty_) {
        rebuildRefMap();
    }
    // The search ends at the first entry holding the target. If slots 2 and 5 both hold it,
    // lastNotifyID_ names the parameter of slot 2.
    for (const auto& [index, tab] : refMap_) {
        Entry* e = entry(index, tab);
        if (e && e->ref == hTarget) {
            lastNotifyID_ = desc_->paramdefs[static_cast<size_t>(index)]->ID;
            // The accessor learns which table position lost its target, but the entry stays in the
            // table, so the count and the slot numbers do not change.
            if (message == REFMSG_TARGET_DELETED && is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
                tabChanged(index, tab_ref_deleted, tab, 1);
            }
            break;
        }
    }
    return REF_SUCCEED;
}

void IParamBlock2::RefAdded(RefMakerHandle rm) {
    // The first maker to refer to the block becomes its owner, and later ones do not displace it.
    // The owner is what validators and accessors are handed.
    if (!owner_) {
        owner_ = rm;
    }
}

void IParamBlock2::RefDeleted() {
    // Ownership moves only when the present owner is no longer among the dependents. The first
    // remaining dependent takes over, or none if the list is empty.
    if (owner_ && std::find(dependents().begin(), dependents().end(), owner_) == dependents().end()) {
        owner_ = dependents().empty() ? nullptr : dependents().front();
    }
}

// ---- Tables -----------------------------------------------------------------------------------

void IParamBlock2::tabChanged(int index, tab_changes code, int tabIndex, int count) {
    // index is used unchecked, so callers must have validated it. The accessor gets a view of the
    // whole table as it stands after the change, while tabIndex and count tell it which part
    // changed.
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (!pd.accessor) {
        return;
    }
    const PbKind k = host::pbKind(pd.type);
    const std::span<Entry> entries = entriesOf(index);
    Tab<PB2Value> view;
    // PB2Value carries points by pointer, so each entry needs its own backing point that lives
    // until TabChanged returns. The arrays are sized once here; growing them inside the loop would
    // leave earlier pointers dangling.
    std::vector<Point3> p3(entries.size());
    std::vector<Point4> p4(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        PB2Value pv;
        switch (k) {
        case PbKind::String:
            pv.s = entries[i].str().c_str();
            break;
        case PbKind::Ref:
            pv.r = entries[i].ref;
            break;
        case PbKind::Matrix:
            pv.m = &entries[i].matrixToSet();
            break;
        default:
            numToPB2(entries[i].n, k, pv, p3[i], p4[i]);
            break;
        }
        view.Append(1, &pv);
    }
    // Nothing is copied back from the view after this call.
    pd.accessor->TabChanged(code, &view, owner_, pd.ID, tabIndex, count);
}

int IParamBlock2::Count(ParamID id) {
    const int index = IDtoIndex(id);
    return index < 0 ? 0 : static_cast<int>(entriesOf(index).size());
}

BOOL IParamBlock2::SetCount(ParamID id, int n) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0 || n < 0 || !is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
        return FALSE;
    }
    std::vector<Entry>& entries = *table(index);
    const int old = static_cast<int>(entries.size());
    // An unchanged count succeeds without telling the accessor or the dependents.
    if (n == old) {
        return TRUE;
    }
    // References are released before the resize, while every entry still has its slot. Going from
    // 5 entries to 3 clears entry 4, then entry 3, and only then shortens the table.
    for (int i = old - 1; i >= n; --i) {
        if (entries[static_cast<size_t>(i)].ref) {
            storeRef(index, i, nullptr);
        }
    }
    entries.resize(static_cast<size_t>(n));
    for (int i = old; i < n; ++i) {
        setDefault(index, entries[static_cast<size_t>(i)]);
    }
    // Set before the calls below, so that an accessor or dependent asking for references gets a
    // map rebuilt for the new size.
    refMapDirty_ = true;
    // Here the position is 0 and the count is the new total, unlike append, insert and delete,
    // which pass the start and length of the changed run.
    tabChanged(index, tab_setcount, 0, n);
    changed(id, -1);
    return TRUE;
}

BOOL IParamBlock2::Resize(ParamID id, int num) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0) {
        return FALSE;
    }
    // Only capacity is reserved: the entry count stays the same and nobody is notified. The
    // reservation may move the entries, so an Entry pointer taken earlier must be fetched again. A
    // parameter without a table still gives TRUE.
    if (std::vector<Entry>* tab = table(index)) {
        tab->reserve(static_cast<size_t>(num));
    }
    return TRUE;
}

BOOL IParamBlock2::Delete(ParamID id, int start, int num) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0 || !is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
        return FALSE;
    }
    std::vector<Entry>& entries = *table(index);
    // Both operands are widened before the addition, so a large start plus a large num cannot
    // overflow int and slip past the test.
    if (start < 0 || num < 0 || static_cast<size_t>(start) + static_cast<size_t>(num) > entries.size()) {
        return FALSE;
    }
    // Targets are let go before the erase, because storeRef finds them by slot. With start 1 and
    // num 2, entries 2 and 1 are cleared, then removed, and old entry 3 becomes entry 1.
    for (int i = start + num - 1; i >= start; --i) {
        if (entries[static_cast<size_t>(i)].ref) {
            storeRef(index, i, nullptr);
        }
    }
    entries.erase(entries.begin() + start, entries.begin() + start + num);
    refMapDirty_ = true;
    tabChanged(index, tab_delete, start, num);
    changed(id, -1);
    return TRUE;
}

// Shared tail of the Append overloads. fill receives each new entry and its offset within the
// added run; refs, when given, must hold at least num items. The result is the position of the
// first new entry: adding 3 to a table of 4 returns 4.
int IParamBlock2::appendEntries(ParamID id, int num, const std::function<void(Entry&, int)>& fill,
                                const std::vector<ReferenceTarget*>* refs) {
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0 || !is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
        return -1;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    // Every target is checked before the table grows, so one unsuitable target refuses the whole
    // call and leaves the table as it was.
    if (refs) {
        for (ReferenceTarget* r : *refs) {
            if (!refTypeAccepts(pd.type, r)) {
                return -1;
            }
        }
    }
    std::vector<Entry>& entries = *table(index);
    const int start = static_cast<int>(entries.size());
    for (int i = 0; i < num; ++i) {
        entries.emplace_back();
        setDefault(index, entries.back());
        if (fill) {
            fill(entries.back(), i);
        }
    }
    // Must come before storeRef: the old map has no slots for the new entries, and refSlot
    // rebuilds it only when this flag is set.
    refMapDirty_ = true;
    if (refs) {
        for (int i = 0; i < num; ++i) {
            if ((*refs)[static_cast<size_t>(i)]) {
                storeRef(index, start + i, (*refs)[static_cast<size_t>(i)]);
            }
        }
    }
    tabChanged(index, tab_append, start, num);
    changed(id, -1);
    return start;
}

int IParamBlock2::Append(ParamID id, int num, const float* el) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0 || host::pbKind(GetParameterType(id)) != PbKind::Float) {
        return -1;
    }
    // Both the float and its integer form are stored, as SetValue does for a float. A null el
    // leaves the new entries at their defaults.
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.v[0] = el[i]; e.n.i = floatToInt(el[i]); } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const int* el) {
    host::SceneEdit edit;
    if (host::pbKind(GetParameterType(id)) != PbKind::Int) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.i = el[i]; e.n.v[0] = float(el[i]); } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const Point3* el) {
    host::SceneEdit edit;
    if (host::pbKind(GetParameterType(id)) != PbKind::Point3) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.v[0] = el[i].x; e.n.v[1] = el[i].y; e.n.v[2] = el[i].z; } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const Point4* el) {
    host::SceneEdit edit;
    if (host::pbKind(GetParameterType(id)) != PbKind::Point4) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.v[0] = el[i].x; e.n.v[1] = el[i].y; e.n.v[2] = el[i].z; e.n.v[3] = el[i].w; } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const MCHAR** el) {
    host::SceneEdit edit;
    if (host::pbKind(GetParameterType(id)) != PbKind::String) {
        return -1;
    }
    // A null string inside el is stored as an empty one, whereas a null el keeps the parameter's
    // default.
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.setStr(el[i] ? el[i] : L""); } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, ReferenceTarget** el) {
    host::SceneEdit edit;
    // A negative num is refused here already, since the cast below would turn it into a huge
    // vector size.
    if (host::pbKind(GetParameterType(id)) != PbKind::Ref || num < 0) {
        return -1;
    }
    std::vector<ReferenceTarget*> refs(static_cast<size_t>(num), nullptr);
    if (el) {
        std::copy(el, el + num, refs.begin());
    }
    return appendEntries(id, num, {}, &refs);
}

int IParamBlock2::Insert(ParamID id, int at, int num, ReferenceTarget** el) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0 || host::pbKind(GetParameterType(id)) != PbKind::Ref || !is_tab(GetParameterType(id))) {
        return -1;
    }
    std::vector<Entry>& entries = *table(index);
    if (at < 0 || static_cast<size_t>(at) > entries.size()) {
        return -1;
    }
    // Type checks run over all of el first, so a refusal happens before any entry has moved.
    for (int i = 0; i < num; ++i) {
        if (el && !refTypeAccepts(GetParameterType(id), el[i])) {
            return -1;
        }
    }
    entries.insert(entries.begin() + at, static_cast<size_t>(num), Entry());
    for (int i = 0; i < num; ++i) {
        setDefault(index, entries[static_cast<size_t>(at + i)]);
    }
    // Entries from at onward have shifted, so storeRef needs fresh slots. Inserting 2 at position
    // 1 of a 3-entry table puts the new ones at 1 and 2 and moves the old 1 and 2 to 3 and 4.
    refMapDirty_ = true;
    for (int i = 0; el && i < num; ++i) {
        if (el[i]) {
            storeRef(index, at + i, el[i]);
        }
    }
    tabChanged(index, tab_insert, at, num);
    changed(id, -1);
    return at;
}

int IParamBlock2::Insert(ParamID id, int at, int num, const float* el) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0 || host::pbKind(GetParameterType(id)) != PbKind::Float || !is_tab(GetParameterType(id))) {
        return -1;
    }
    std::vector<Entry>& entries = *table(index);
    if (at < 0 || static_cast<size_t>(at) > entries.size()) {
        return -1;
    }
    entries.insert(entries.begin() + at, static_cast<size_t>(num), Entry());
    for (int i = 0; i < num; ++i) {
        Entry& e = entries[static_cast<size_t>(at + i)];
        setDefault(index, e);
        if (el) {
            e.n.v[0] = el[i];
        }
    }
    tabChanged(index, tab_insert, at, num);
    changed(id, -1);
    return at;
}
