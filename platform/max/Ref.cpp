/*
 * Keeps the two-way record between objects that hold references and the objects they refer to, and
 * carries change messages, deletion and cloning along it. A reference set by ReplaceReference has
 * one entry in the maker's held_ and one in the target's dependents_, repeated when a maker refers
 * to one target several times; letting go has to take out both. Loops that call out while walking
 * dependents work on a copy or a swapped-out list, because the callee may change the original.
 * RemapDir maps originals to their copies, so that a target shared inside a hierarchy is cloned
 * once.
 */
#include "Ref.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "Notify.h"
#include "SceneLock.h"

BaseInterface* BaseInterfaceServer::GetInterface(Interface_ID id) {
    for (BaseInterface* bi : interfaces) {
        if (bi && bi->GetID() == id) {
            return bi;
        }
    }
    return nullptr;
}

namespace {

thread_local uint64_t tNotifyStamp = 0;
thread_local int tNotifyDepth = 0;
constexpr int kMaxNotifyDepth = 512;

// Whether `from` reaches `to` through recorded references.
bool reaches(ReferenceTarget* from, ReferenceMaker* to, std::unordered_set<ReferenceMaker*>& seen) {
    // An object reaches itself, so a reference to oneself counts as a loop. `seen` cuts off
    // objects already searched; without it, targets shared at many levels would be searched again
    // along each path.
    if (from == to) {
        return true;
    }
    if (!seen.insert(from).second) {
        return false;
    }
    for (ReferenceTarget* t : from->heldTargets()) {
        if (reaches(t, to, seen)) {
            return true;
        }
    }
    return false;
}

// A copy of a small pointer list without allocating for the common short case.
template <class T>
class PointerSnapshot {
public:
    explicit PointerSnapshot(const std::vector<T*>& v) : size_(v.size()) {
        // 16 pointers fit in place, 17 go to the vector. data_ points into this very object, so a
        // snapshot has to stay where it was built and not be copied.
        if (size_ <= small_.size()) {
            std::copy(v.begin(), v.end(), small_.begin());
            data_ = small_.data();
        } else {
            large_ = v;
            data_ = large_.data();
        }
    }
    size_t size() const { return size_; }
    T* operator[](size_t i) const { return data_[i]; }

private:
    std::array<T*, 16> small_ {};
    std::vector<T*> large_;
    T** data_;
    size_t size_;
};

} // namespace

// ---- ReferenceMaker ---------------------------------------------------------------------------

ReferenceMaker::~ReferenceMaker() {
    // Swapped out first, because RefDeleted and maybeAutoDelete run other objects' code, which
    // then finds held_ empty. A target held twice is listed twice, and can be auto-deleted only
    // when its last entry is gone.
    std::vector<ReferenceTarget*> held;
    held.swap(held_);
    for (ReferenceTarget* t : held) {
        t->removeDependent(this);
        t->RefDeleted();
        t->maybeAutoDelete();
    }
}

void ReferenceMaker::forgetHeld(ReferenceTarget* t) {
    // Removes one entry, the newest; a target held through several references keeps the others.
    for (size_t i = held_.size(); i-- > 0;) {
        if (held_[i] == t) {
            held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld) {
    host::SceneEdit edit;
    if (which < 0 || which >= NumRefs()) {
        return REF_FAIL;
    }
    RefTargetHandle old = GetReference(which);
    // Setting the same target again changes no record and calls neither RefAdded nor RefDeleted.
    if (old == newtarg) {
        return REF_SUCCEED;
    }
    if (newtarg) {
        // An object on its way out takes no new dependents, which would be left holding a dead
        // pointer.
        if (newtarg->deleting_) {
            return REF_FAIL;
        }
        std::unordered_set<ReferenceMaker*> seen;
        if (reaches(newtarg, this, seen)) {
            return REF_FAIL; // would make a loop
        }
        // The new target is recorded on both sides before SetReference, and the old one is
        // released only after the slot has moved on.
        newtarg->addDependent(this);
        held_.push_back(newtarg);
        newtarg->RefAdded(this);
    }
    SetReference(which, newtarg);
    if (old) {
        // Only a recorded reference is released; an old target that got into the slot by another
        // way has no entry in held_.
        const auto it = std::find(held_.rbegin(), held_.rend(), old);
        if (it != held_.rend()) {
            // base() of a reverse iterator points one past its element, hence std::next. For {a,
            // b, a} and old = a, the search stops at index 2 and exactly that entry is erased.
            held_.erase(std::next(it).base());
            old->removeDependent(this);
            old->RefDeleted();
            // With delOld false the old target stays alive even when nothing depends on it any
            // more.
            if (delOld) {
                old->maybeAutoDelete();
            }
        }
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int i) { return ReplaceReference(i, nullptr); }

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
    host::SceneEdit edit;
    // Counting down keeps the remaining indices valid if a maker drops slots as they are emptied.
    for (int i = NumRefs(); i-- > 0;) {
        if (GetReference(i)) {
            ReplaceReference(i, nullptr);
        }
    }
    // Targets recorded but no longer reported by GetReference (a maker that refused a
    // reference in SetReference) are released as well.
    std::vector<ReferenceTarget*> held;
    held.swap(held_);
    for (ReferenceTarget* t : held) {
        t->removeDependent(this);
        t->RefDeleted();
        t->maybeAutoDelete();
    }
    return REF_SUCCEED;
}

int ReferenceMaker::FindRef(RefTargetHandle rtarg) {
    const int n = NumRefs();
    for (int i = 0; i < n; ++i) {
        // A null rtarg finds the first empty reference.
        if (GetReference(i) == rtarg) {
            return i;
        }
    }
    return -1;
}

namespace {
// Visits rm before its references. REF_ENUM_SKIP leaves out what lies below rm but goes on with
// its siblings, hence the CONTINUE answer; REF_ENUM_HALT is passed up through each level. With
// `seen` null, a target reached by two paths is visited twice.
int enumHierarchy(ReferenceMaker* rm, RefEnumProc& proc, std::unordered_set<ReferenceMaker*>* seen) {
    if (seen && !seen->insert(rm).second) {
        return REF_ENUM_CONTINUE;
    }
    const int r = proc.proc(rm);
    if (r == REF_ENUM_HALT) {
        return REF_ENUM_HALT;
    }
    if (r == REF_ENUM_SKIP) {
        return REF_ENUM_CONTINUE;
    }
    const int n = rm->NumRefs();
    for (int i = 0; i < n; ++i) {
        ReferenceTarget* t = rm->GetReference(i);
        if (t && enumHierarchy(t, proc, seen) == REF_ENUM_HALT) {
            return REF_ENUM_HALT;
        }
    }
    return REF_ENUM_CONTINUE;
}
} // namespace

// The three unnamed flags have no effect. EndEnumeration runs after a halt too, since the result
// is not looked at.
void ReferenceMaker::EnumRefHierarchy(RefEnumProc& proc, bool, bool, bool, bool preventDuplicatesViaFlag) {
    std::unordered_set<ReferenceMaker*> seen;
    proc.BeginEnumeration();
    enumHierarchy(this, proc, preventDuplicatesViaFlag ? &seen : nullptr);
    proc.EndEnumeration();
}

void ReferenceMaker::DeleteMe() {
    host::SceneEdit edit;
    // Empties the slots through SetReference while the object is whole; the destructor works from
    // held_ alone and does not call it.
    DeleteAllRefsFromMe();
    DeleteThis();
}

// ---- ReferenceTarget --------------------------------------------------------------------------

// Where a long list of dependents keeps each maker: the place of its newest entry, and for
// every entry the place of the same maker's entry before it (kNone: none).
struct ReferenceTarget::DependentIndex {
    static constexpr uint32_t kNone = UINT32_MAX;
    // For dependents_ {A, B, A}, newest holds A = 2 and B = 1, and before is {kNone, kNone, 0}.
    std::unordered_map<ReferenceMaker*, uint32_t> newest;
    std::vector<uint32_t> before;
};

// Defined where DependentIndex is complete, as delete needs.
void ReferenceTarget::DependentIndexDelete::operator()(DependentIndex* index) const { delete index; }

namespace {
// A list this long or shorter is searched from its end, as removals mostly take the newest.
constexpr size_t kShortDependents = 32;
} // namespace

ReferenceTarget::~ReferenceTarget() {
    // Set before the makers are called, so that ReplaceReference refuses this object and
    // maybeAutoDelete leaves it alone meanwhile.
    deleting_ = true;
    std::vector<ReferenceMaker*> deps;
    deps.swap(dependents_);
    clearDependents();
    std::unordered_set<ReferenceMaker*> done;
    for (ReferenceMaker* m : deps) {
        // Null entries are holes left by removeDependent. One visit clears all of a maker's
        // references, so repeats are passed over.
        if (!m || !done.insert(m).second) {
            continue;
        }
        const int n = m->NumRefs();
        for (int i = 0; i < n; ++i) {
            if (m->GetReference(i) == this) {
                // SetReference is called directly instead of ReplaceReference, because both
                // records are cleared here at once.
                m->SetReference(i, nullptr);
            }
        }
        m->held_.erase(std::remove(m->held_.begin(), m->held_.end(), this), m->held_.end());
    }
}

void ReferenceTarget::addDependent(ReferenceMaker* m) {
    const auto slot = static_cast<uint32_t>(dependents_.size());
    dependents_.push_back(m);
    if (index_) {
        // Adds the slot to the maker's chain: a maker last at 35 and added at 40 gets before[40] =
        // 35 and newest 40. `before` grows with each entry and so stays parallel to dependents_.
        const auto [at, added] = index_->newest.try_emplace(m, slot);
        index_->before.push_back(added ? DependentIndex::kNone : at->second);
        at->second = slot;
    }
}

// Removal in constant time, in the order of the list kept: a long list leaves the entry empty
// and compacts once half of it is empty. Its index is built at its second removal.
void ReferenceTarget::removeDependent(ReferenceMaker* m) {
    // A hole without an index means a long list has had one removal. With 40 entries the second
    // call compacts to 39 and indexes them; with 33 it compacts to 32, which is searched without
    // an index.
    if (!index_ && holes_ > 0) {
        compactDependents(); // builds the index of a list still long
    }
    if (!index_) {
        // A short list, or a long one at its first removal (a loaded object losing its loader's
        // hold needs no index): searched from the newest.
        for (size_t i = dependents_.size(); i-- > 0;) {
            if (dependents_[i] == m) {
                if (dependents_.size() <= kShortDependents) {
                    dependents_.erase(dependents_.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    dependents_[i] = nullptr;
                    ++holes_;
                }
                return;
            }
        }
        return;
    }
    const auto at = index_->newest.find(m);
    if (at == index_->newest.end()) {
        return;
    }
    const uint32_t slot = at->second;
    // The maker's next older entry becomes its newest, or the maker leaves the map. For {A, B, A},
    // removing A empties slot 2 and leaves A = 0.
    if (const uint32_t before = index_->before[slot]; before == DependentIndex::kNone) {
        index_->newest.erase(at);
    } else {
        at->second = before;
    }
    dependents_[slot] = nullptr;
    ++holes_;
    // With 100 entries the 51st hole triggers this, so the cost of one pass is spread over the
    // removals before it.
    if (holes_ * 2 > dependents_.size()) {
        compactDependents();
    }
}

bool ReferenceTarget::hasDependent(ReferenceMaker* m) const {
    if (index_) {
        // A maker stays in `newest` as long as one of its entries remains.
        return index_->newest.count(m) != 0;
    }
    return std::find(dependents_.begin(), dependents_.end(), m) != dependents_.end();
}

void ReferenceTarget::clearDependents() {
    dependents_.clear();
    holes_ = 0;
    index_.reset();
}

// Closes the holes, keeping the order; a list still long gets its index anew.
void ReferenceTarget::compactDependents() {
    if (holes_ > 0) {
        dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), nullptr), dependents_.end());
        holes_ = 0;
    }
    if (dependents_.size() <= kShortDependents) {
        index_.reset();
        return;
    }
    if (!index_) {
        index_.reset(new DependentIndex());
    }
    // Closing the holes has moved the entries, so old slot numbers are void. The forward pass
    // chains repeats as addDependent does.
    index_->newest.clear();
    index_->before.assign(dependents_.size(), DependentIndex::kNone);
    for (size_t i = 0; i < dependents_.size(); ++i) {
        const auto [at, added] = index_->newest.try_emplace(dependents_[i], static_cast<uint32_t>(i));
        if (!added) {
            index_->before[i] = at->second;
            at->second = static_cast<uint32_t>(i);
        }
    }
}

void ReferenceTarget::maybeAutoDelete() {
    // deleting_ keeps the last dependent that leaves during a deletion from starting a second one.
    // DeleteMe may destroy this object, so callers must not touch it afterwards.
    if (NumDependents() == 0 && !deleting_ && AutoDelete()) {
        DeleteMe();
    }
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message, SClass_ID sclass,
                                            BOOL propagate, RefTargetHandle hTarg) {
    host::SceneRead read;
    // While messages are suspended the others are dropped with a success answer; a deletion still
    // goes out, since makers have to let go of the target.
    if (host::refMessagesSuspended() && message != REFMSG_TARGET_DELETED) {
        return REF_SUCCEED;
    }
    // Limits the recursion through dependents of dependents. The nested call fails, but the loop
    // that made it ignores the result and goes on.
    if (tNotifyDepth >= kMaxNotifyDepth) {
        return REF_FAIL;
    }
    ++tNotifyDepth;
    // Each call, nested ones included, takes its own number, so marks left by earlier calls on
    // this thread do not match it.
    const uint64_t stamp = ++tNotifyStamp;
    RefTargetHandle target = hTarg ? hTarg : this;
    // NotifyRefChanged may add or remove dependents, which would upset a loop over the list
    // itself.
    PointerSnapshot<ReferenceMaker> deps(dependents_);
    for (size_t i = 0; i < deps.size(); ++i) {
        ReferenceMaker* m = deps[i];
        if (!m || m->notifyStamp_ == stamp) {
            continue; // several references from one maker: notified once
        }
        m->notifyStamp_ = stamp;
        // Makers above one of another superclass are not reached through it either, as the message
        // goes no further there.
        if (sclass != NOTIFY_ALL && m->SuperClassID() != sclass) {
            continue;
        }
        // A fresh copy for each maker, so that a change one makes to it travels on through that
        // maker only.
        PartID part = partID;
        const RefResult r = m->NotifyRefChanged(changeInt, target, part, message, propagate);
        if (r != REF_STOP && propagate && m->IsRefTarget()) {
            // The null hTarg makes m the target at the next level, so each maker is told of the
            // object it refers to itself. REF_STOP ends this branch only; the siblings are still
            // notified.
            static_cast<ReferenceTarget*>(m)->NotifyDependents(changeInt, part, message, sclass, propagate, nullptr);
        }
    }
    --tNotifyDepth;
    return REF_SUCCEED;
}

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {
    // Keeps a mapping already made, which AddEntry alone would overwrite.
    if (from && to && !remap.FindMapping(from)) {
        remap.AddEntry(from, to);
    }
}

RefResult ReferenceTarget::DeleteAllRefsToMe() {
    host::SceneEdit edit;
    std::vector<ReferenceMaker*> deps = dependents_;
    std::unordered_set<ReferenceMaker*> done;
    for (ReferenceMaker* m : deps) {
        if (!m || !done.insert(m).second) {
            continue;
        }
        if (!hasDependent(m)) {
            continue; // let go during an earlier notification
        }
        PartID part = PART_ALL;
        // Told first, so that a maker can let go by itself. The check below compares the pointer
        // only and does not touch m, which may have been destroyed while reacting.
        m->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED, TRUE);
        if (!hasDependent(m)) {
            continue;
        }
        const int n = m->NumRefs();
        for (int i = 0; i < n; ++i) {
            if (m->GetReference(i) == this) {
                m->SetReference(i, nullptr);
            }
        }
        m->held_.erase(std::remove(m->held_.begin(), m->held_.end(), this), m->held_.end());
        // removeDependent takes out one entry a call, and a maker may have several.
        while (hasDependent(m)) {
            removeDependent(m);
        }
    }
    clearDependents();
    return REF_SUCCEED;
}

void ReferenceTarget::DeleteMe() {
    host::SceneEdit edit;
    // The reactions of dependents can lead back here; the second call then does nothing.
    if (deleting_) {
        return;
    }
    deleting_ = true;
    SetAFlag(A_IS_DELETED);
    // Dependents are told while this object still has its own references; those are released next.
    DeleteAllRefsToMe();
    DeleteAllRefsFromMe();
    DeleteThis();
}

// Walks upwards, depth first, and answers 1 once halted. `done` belongs to one call, so a maker
// reached through two different dependents is visited twice. DEP_ENUM_SKIP leaves out what lies
// above that maker.
int ReferenceTarget::DoEnumDependents(DependentEnumProc* dep) {
    std::vector<ReferenceMaker*> deps = dependents_;
    std::unordered_set<ReferenceMaker*> done;
    for (ReferenceMaker* m : deps) {
        if (!m || !done.insert(m).second) {
            continue;
        }
        const int r = dep->proc(m);
        if (r == DEP_ENUM_HALT) {
            return 1;
        }
        if (r == DEP_ENUM_SKIP || !m->IsRefTarget()) {
            continue;
        }
        if (static_cast<ReferenceTarget*>(m)->DoEnumDependents(dep)) {
            return 1;
        }
    }
    return 0;
}

// ---- RemapDir ---------------------------------------------------------------------------------

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from) {
    for (const auto& [f, t] : map_) {
        if (f == from) {
            return t;
        }
    }
    return nullptr;
}

void RemapDir::AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) {
    // Keeps one entry per original: a second call replaces its copy.
    for (auto& e : map_) {
        if (e.first == hfrom) {
            e.second = hto;
            return;
        }
    }
    map_.emplace_back(hfrom, hto);
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle oldTarg) {
    if (!oldTarg) {
        return nullptr;
    }
    // Two makers sharing a target get the same copy, so the copied hierarchy shares it as well.
    if (RefTargetHandle existing = FindMapping(oldTarg)) {
        return existing;
    }
    // Clone receives this directory, so copies made on the way down join the same map. If it has
    // already entered this pair, the AddEntry below writes the same entry again.
    RefTargetHandle copy = oldTarg->Clone(*this);
    if (copy) {
        AddEntry(oldTarg, copy);
    }
    return copy;
}

void RemapDir::PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg) {
    if (RefTargetHandle existing = FindMapping(oldTarg)) {
        *patchThis = existing;
    } else {
        // The target has no copy yet, so the address is kept; it has to stay valid until
        // Backpatch.
        patches_.emplace_back(patchThis, oldTarg);
    }
}

void RemapDir::Backpatch() {
    for (auto& [ptr, old] : patches_) {
        // A target that was never cloned leaves its pointer as it was.
        if (RefTargetHandle existing = FindMapping(old)) {
            *ptr = existing;
        }
    }
    patches_.clear();
}

void RemapDir::Clear() {
    map_.clear();
    patches_.clear();
}

// The caller owns the directory.
RemapDir* NewRemapDir(BOOL) { return new RemapDir(); }

RefTargetHandle CloneRefHierarchy(RefTargetHandle rt) {
    RemapDir remap;
    RefTargetHandle copy = remap.CloneRef(rt);
    // Runs after the whole hierarchy is copied, when the map holds the copies that waiting
    // pointers need.
    remap.Backpatch();
    return copy;
}
