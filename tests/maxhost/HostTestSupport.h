/*
 * Provides two kinds of test object. Thing is a bare reference target that logs its messages,
 * while BlockOwner keeps a parameter block as its reference 0, created through BlockOwnerDesc.
 * Some of that block's parameters report to one shared accessor and one shared validator, whose
 * logs and settings last from test to test unless a test resets them.
 */
#pragma once
// Objects for the host-layer tests: a reference holder with any number of references, a
// counted target, and a class whose block has a parameter of every stored type.
#include <functional>
#include <string>
#include <vector>

#include "MaxHost.h"

namespace hosttest {

// Counts live instances and every message it receives.
class Thing : public ReferenceTarget {
public:
    // The number of slots is fixed here. The counter may be null; otherwise it must outlive the
    // object, since the destructor decrements it.
    explicit Thing(int refs = 0, int* live = nullptr) : refs_(static_cast<size_t>(refs), nullptr), live_(live) {
        if (live_) {
            ++*live_;
        }
    }
    ~Thing() override {
        if (live_) {
            --*live_;
        }
    }
    Class_ID ClassID() override { return Class_ID(0x7E57, 1); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs_[static_cast<size_t>(i)] : nullptr; }
    // Only stores the pointer. Registering the dependency is the job of ReplaceReference, which
    // Clone uses.
    void SetReference(int i, RefTargetHandle r) override {
        if (i >= 0 && i < NumRefs()) {
            refs_[static_cast<size_t>(i)] = r;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle h, PartID& part, RefMessage msg, BOOL) override {
        // Logged before stop is looked at, so a message that this object halts is recorded too.
        received.push_back({h, msg, part});
        return stop ? REF_STOP : REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override {
        // The copy shares the live counter, so clones are counted as well. The message log and the
        // stop setting are not carried over.
        auto* copy = new Thing(NumRefs(), live_);
        copy->tag = tag;
        for (int i = 0; i < NumRefs(); ++i) {
            if (refs_[static_cast<size_t>(i)]) {
                // CloneRef goes through the RemapDir, so a target referenced twice in one clone
                // operation is copied once. Null slots stay null.
                copy->ReplaceReference(i, remap.CloneRef(refs_[static_cast<size_t>(i)]));
            }
        }
        BaseClone(this, copy, remap);
        return copy;
    }
    struct Received {
        RefTargetHandle from;
        RefMessage msg;
        PartID part;
    };
    std::vector<Received> received;
    bool stop = false;
    int tag = 0;

private:
    std::vector<RefTargetHandle> refs_;
    int* live_;
};

// Records accessor calls.
class RecordingAccessor : public PBAccessor {
public:
    // For "get" and "set" entries code and count are 0; only "tab" entries fill them.
    struct Call {
        std::string what;
        ParamID id;
        int tabIndex;
        int code;
        int count;
    };
    void Get(PB2Value& v, ReferenceMaker*, ParamID id, int tabIndex, TimeValue, Interval&) override {
        calls.push_back({"get", id, tabIndex, 0, 0});
        // A doubleOnGet of 0 means off. When the id matches, a value of 0.25 is handed out as 0.5.
        if (doubleOnGet && id == doubleOnGet) {
            v.f *= 2;
        }
    }
    void Set(PB2Value& v, ReferenceMaker*, ParamID id, int tabIndex, TimeValue) override {
        calls.push_back({"set", id, tabIndex, 0, 0});
        // An upper limit only: with clampSetTo at 0.75, 0.9 becomes 0.75 and 0.5 passes. Zero
        // switches it off, so it cannot clamp to 0.
        if (clampSetTo && id == clampSetId && v.f > clampSetTo) {
            v.f = clampSetTo;
        }
    }
    void TabChanged(tab_changes code, Tab<PB2Value>* tab, ReferenceMaker*, ParamID id, int tabIndex, int count) override {
        calls.push_back({"tab", id, tabIndex, static_cast<int>(code), count});
        // A null table is logged as -1, which keeps one size per "tab" call.
        tabSizes.push_back(tab ? tab->Count() : -1);
    }
    std::vector<Call> calls;
    std::vector<int> tabSizes;
    ParamID doubleOnGet = 0;
    ParamID clampSetId = 0;
    float clampSetTo = 0;
};

// Refuses negative integers and names starting with "bad".
class RecordingValidator : public PBValidator {
public:
    // Accepts any value and leaves the counter alone; only the overload with a parameter id
    // counts.
    BOOL Validate(PB2Value& v) override { return TRUE; }
    BOOL Validate(PB2Value& v, ReferenceMaker*, ParamID id, int) override {
        ++calls;
        // The literals 2 and 9 are kInt and kString from the enum below and must change along with
        // it.
        if (id == 2) {
            return v.i >= 0;
        }
        if (id == 9) {
            // rfind from position 0 matches at the start only: "badge" is refused, "not bad"
            // passes, and so does a null string.
            return !(v.s && std::wstring(v.s).rfind(L"bad", 0) == 0);
        }
        return TRUE;
    }
    int calls = 0;
};

// Parameter ids of the test block.
enum : ParamID {
    // No parameter has id 0, so the accessor can use 0 as its off value.
    kFloat = 1, kInt = 2, kBool = 3, kColor = 4, kPoint3 = 5, kWorld = 6, kFrgba = 7, kPoint4 = 8, kString = 9,
    kFilename = 10, kTexmap = 11, kMtl = 12, kNodeTab = 13, kRefTarg = 14, kFloatTab = 15, kStringTab = 16,
    kMatrix = 17, kObsolete = 18, kIntTab = 19,
};

class BlockOwner;

// A host-native class with one block holding every type.
class BlockOwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override;
    const MCHAR* ClassName() override { return L"BlockOwner"; }
    const MCHAR* InternalName() override { return L"BlockOwner"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x7E57, 2); }
    const MCHAR* Category() override { return L"Test"; }
};

BlockOwnerDesc& ownerDesc();
ParamBlockDesc2& ownerBlockDesc();
RecordingAccessor& ownerAccessor();
RecordingValidator& ownerValidator();

class BlockOwner : public ReferenceTarget {
public:
    // Needs the block description to exist already; static registration sees to that.
    BlockOwner() { ownerDesc().MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return ownerDesc().ClassID(); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"BlockOwner"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) {
            // A null or a target of another type leaves pblock null.
            pblock = dynamic_cast<IParamBlock2*>(r);
        }
    }
    int NumParamBlocks() override { return 1; }
    // The index and the id are ignored because there is just one block.
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(short) override { return pblock; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage msg, BOOL) override {
        if (msg == REFMSG_CHANGE) {
            ++changes;
        }
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override {
        // The constructor has already given the copy a block of its own, which ReplaceReference
        // then swaps for the clone of this object's block.
        auto* copy = new BlockOwner();
        copy->ReplaceReference(0, remap.CloneRef(pblock));
        BaseClone(this, copy, remap);
        return copy;
    }
    IParamBlock2* pblock = nullptr;
    int changes = 0;
};

// A map and a material for reference parameters.
class TestMap : public Texmap {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 3); }
    void GetClassName(MSTR& s) override { s = L"TestMap"; }
    RefTargetHandle Clone(RemapDir& remap) override {
        // The map has no state of its own, so a new object and BaseClone make a full copy.
        auto* c = new TestMap();
        BaseClone(this, c, remap);
        return c;
    }
};

class TestMtl : public Mtl {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 4); }
    void GetClassName(MSTR& s) override { s = L"TestMtl"; }
};

class TestNode : public INode {
public:
    // The test classes share the first part of the id, so the second part has to stay unique: 1 to
    // 5 are taken.
    Class_ID ClassID() override { return Class_ID(0x7E57, 5); }
};

} // namespace hosttest
