#pragma once
// Parameter blocks: described parameters with constant or keyed values, tables and references.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "KeyTrack.h"
#include "ParamType.h"
#include "Ref.h"

class ClassDesc2;
class ParamBlockDesc2;
class IParamBlock2;
class IParamMap2;
class ParamMap2UserDlgProc;
class PBBitmap;
class Mtl;
class Texmap;
class INode;

namespace host {
class ChunkReader;
// Storage class of a parameter type.
enum class PbKind { Float, Int, Point3, Point4, String, Ref, Matrix, Bitmap, None };
} // namespace host

// A parameter value as accessors and validators see it.
struct PB2Value {
    union {
        int i;
        float f;
        Point3* p;
        Point4* p4;
        TimeValue t;
        const MCHAR* s;
        PBBitmap* bm;
        ReferenceTarget* r;
        Matrix3* m;
        void* ptr = nullptr;
    };
    BYTE flags = 0;
};

// Hooks called when parameters are read, set or their tables change.
class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {}
    // Called after a value was stored; a changed v is stored in its place.
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {}
    virtual void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex, int count) {}
    virtual void DeleteThis() {}
};

// Decides whether a value may be stored; a refused value changes nothing.
class PBValidator {
public:
    virtual ~PBValidator() = default;
    virtual BOOL Validate(PB2Value& v) = 0;
    virtual BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) { return Validate(v); }
    virtual void DeleteThis() {}
};

// Everything said about one parameter. Built through the chained setters of
// ParamBlockDesc2::AddParam.
class ParamDef {
public:
    ParamID ID = 0;
    MSTR int_name;
    ParamType2 type = TYPE_FLOAT;
    int flags = 0;
    StringResID local_name = 0;
    MSTR local_name_text;

    // Default: numbers in def.v/def.i, text in def_s.
    float def_v[4] = {0, 0, 0, 0};
    int def_i = 0;
    MSTR def_s;
    bool has_range = false;
    double range_low = 0, range_high = 0;

    ControlType2 ctrl_type = TYPE_NONE_UI;
    EditSpinnerType spin_type = EDITTYPE_FLOAT;
    std::vector<int> ctrl_IDs;        // spinner: edit then spinner; radio: one per button
    std::vector<int> ctrl_values;     // radio and combo values, in control order
    std::vector<StringResID> ctrl_labels; // combo item strings
    std::vector<MSTR> ctrl_label_texts;
    float scale = SPIN_AUTOSCALE;
    MapID maps = 0;
    MSTR tooltip;
    StringResID tooltip_res = 0;

    PBAccessor* accessor = nullptr;
    PBValidator* validator = nullptr;
    int sub_texmap_no = -1;
    int sub_mtl_no = -1;
    SClass_ID sclassID = 0;
    int tab_size = 0; // initial count of a table
    MSTR file_types;  // file parameters: filter text

    ParamDef& Default(float v) { def_v[0] = v; def_i = static_cast<int>(v); return *this; }
    ParamDef& Default(double v) { return Default(static_cast<float>(v)); }
    ParamDef& Default(int v) { def_i = v; def_v[0] = static_cast<float>(v); return *this; }
    ParamDef& Default(bool v) { return Default(v ? 1 : 0); }
    ParamDef& Default(const Point3& v) { def_v[0] = v.x; def_v[1] = v.y; def_v[2] = v.z; return *this; }
    ParamDef& Default(const Color& v) { return Default(Point3(v.r, v.g, v.b)); }
    ParamDef& Default(const Point4& v) { def_v[0] = v.x; def_v[1] = v.y; def_v[2] = v.z; def_v[3] = v.w; return *this; }
    ParamDef& Default(const AColor& v) { return Default(Point4(v.r, v.g, v.b, v.a)); }
    ParamDef& Default(const MCHAR* s) { def_s = s ? s : L""; return *this; }
    ParamDef& Range(double lo, double hi) { has_range = true; range_low = lo; range_high = hi; return *this; }
    ParamDef& LocalName(const MCHAR* text) { local_name_text = text; return *this; }
    ParamDef& Map(MapID m) { maps = m; return *this; }
    ParamDef& Spinner(EditSpinnerType et, int editId, int spinId, float s = SPIN_AUTOSCALE) {
        ctrl_type = TYPE_SPINNER; spin_type = et; ctrl_IDs = {editId, spinId}; scale = s; return *this;
    }
    // A point or colour parameter's spinners: an edit and its arrows for each component, in order.
    ParamDef& Spinner(EditSpinnerType et, std::vector<int> editSpinPairs, float s = SPIN_AUTOSCALE) {
        ctrl_type = TYPE_SPINNER; spin_type = et; ctrl_IDs = std::move(editSpinPairs); scale = s; return *this;
    }
    ParamDef& ColorSwatch(int id) { ctrl_type = TYPE_COLORSWATCH; ctrl_IDs = {id}; return *this; }
    ParamDef& CheckBox(int id) { ctrl_type = TYPE_SINGLECHEKBOX; ctrl_IDs = {id}; return *this; }
    ParamDef& CheckButton(int id) { ctrl_type = TYPE_CHECKBUTTON; ctrl_IDs = {id}; return *this; }
    ParamDef& EditBox(int id) { ctrl_type = TYPE_EDITBOX; ctrl_IDs = {id}; return *this; }
    ParamDef& Radio(std::vector<int> ids, std::vector<int> values = {}) {
        ctrl_type = TYPE_RADIO; ctrl_IDs = std::move(ids); ctrl_values = std::move(values); return *this;
    }
    // Combo box listing the strings (resource ids) with their values, in this order.
    ParamDef& IntCombo(int id, std::vector<StringResID> labels, std::vector<int> values = {}) {
        ctrl_type = TYPE_INT_COMBOBOX; ctrl_IDs = {id}; ctrl_labels = std::move(labels); ctrl_values = std::move(values); return *this;
    }
    ParamDef& IntComboText(int id, std::vector<MSTR> labels, std::vector<int> values = {}) {
        ctrl_type = TYPE_INT_COMBOBOX; ctrl_IDs = {id}; ctrl_label_texts = std::move(labels); ctrl_values = std::move(values); return *this;
    }
    ParamDef& TexmapButton(int id) { ctrl_type = TYPE_TEXMAPBUTTON; ctrl_IDs = {id}; return *this; }
    ParamDef& MtlButton(int id) { ctrl_type = TYPE_MTLBUTTON; ctrl_IDs = {id}; return *this; }
    ParamDef& PickNodeButton(int id) { ctrl_type = TYPE_PICKNODEBUTTON; ctrl_IDs = {id}; return *this; }
    ParamDef& FileOpenButton(int id) { ctrl_type = TYPE_FILEOPENBUTTON; ctrl_IDs = {id}; return *this; }
    ParamDef& NodeListBox(std::vector<int> ids) { ctrl_type = TYPE_NODELISTBOX; ctrl_IDs = std::move(ids); return *this; }
    ParamDef& Tooltip(const MCHAR* text) { tooltip = text; return *this; }
    ParamDef& TooltipRes(StringResID id) { tooltip_res = id; return *this; }
    ParamDef& Accessor(PBAccessor* a) { accessor = a; return *this; }
    ParamDef& Validator(PBValidator* v) { validator = v; return *this; }
    ParamDef& SubTexNo(int n) { sub_texmap_no = n; return *this; }
    ParamDef& SubMtlNo(int n) { sub_mtl_no = n; return *this; }
    ParamDef& SClassID(SClass_ID s) { sclassID = s; return *this; }
    ParamDef& TabSize(int n) { tab_size = n; return *this; }
    ParamDef& FileTypes(const MCHAR* f) { file_types = f; return *this; }
};

class ParamBlockDesc2 {
public:
    struct Rollout {
        MapID map_id = 0;
        int dlg_template = 0;
        StringResID title = 0;
        MSTR title_text;
        int test_flags = 0;
        int rollup_flags = 0;
        int category = 0;
        ParamMap2UserDlgProc* dlgProc = nullptr;
    };

    ParamBlockDesc2(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, int flags,
                    int version = 0, int ref_no = 0);
    ~ParamBlockDesc2();
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    // Adds a parameter and answers its definition for the chained setters. A second
    // parameter with the same id replaces nothing: it throws std::invalid_argument.
    ParamDef& AddParam(ParamID id, const MCHAR* int_name, ParamType2 type, int flags, StringResID local_name);
    void AddRollout(MapID map_id, int dlg_template, StringResID title, int test_flags = 0, int rollup_flags = 0,
                    ParamMap2UserDlgProc* proc = nullptr, int category = 0);
    void AddRollout(MapID map_id, int dlg_template, const MCHAR* title, int test_flags = 0, int rollup_flags = 0,
                    ParamMap2UserDlgProc* proc = nullptr, int category = 0);
    void SetClassDesc(ClassDesc2* c);
    void SetUserDlgProc(MapID map_id, ParamMap2UserDlgProc* proc);
    ParamMap2UserDlgProc* GetUserDlgProc(MapID map_id = 0);
    // Refreshes the open rollouts of every block of this descriptor.
    void InvalidateUI(ParamID id = -1, int tabIndex = -1);

    int Count() const { return static_cast<int>(paramdefs.size()); }
    int IDtoIndex(ParamID id) const {
        const int i = static_cast<unsigned short>(id);
        return i < static_cast<int>(index_.size()) ? index_[static_cast<size_t>(i)] : -1;
    }
    ParamID IndextoID(int i) const { return i >= 0 && i < Count() ? paramdefs[static_cast<size_t>(i)]->ID : ParamID(-1); }
    ParamDef& GetParamDef(ParamID id);
    ParamDef* FindParamDef(ParamID id) { const int i = IDtoIndex(id); return i < 0 ? nullptr : paramdefs[size_t(i)].get(); }
    // By internal name (case-insensitive), -1 when none.
    int NameToIndex(const MCHAR* name) const;
    const Rollout* GetRollout(MapID map_id) const;
    // Local name text (string table of the class's module, else the internal name).
    MSTR LocalName(const ParamDef& pd) const;

    BlockID ID;
    MSTR int_name;
    StringResID local_name;
    ClassDesc2* cd;
    int flags;
    int version;
    int ref_no;
    std::vector<Rollout> rollouts;
    std::vector<std::unique_ptr<ParamDef>> paramdefs;
    // Blocks alive with this descriptor (for InvalidateUI).
    std::vector<IParamBlock2*> blocks;

private:
    std::vector<int> index_;
};

// The block of one object. Its references are the values of its map, material, node and
// reference parameters, numbered in parameter order, table entries in order.
class IParamBlock2 : public ReferenceTarget {
public:
    IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~IParamBlock2() override;

    Class_ID ClassID() override { return Class_ID(0x82, 0); }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"ParamBlock2"; }

    ParamBlockDesc2* GetDesc() { return desc_; }
    BlockID ID() const { return desc_->ID; }
    ReferenceMaker* GetOwner() { return owner_; }
    void SetOwner(ReferenceMaker* o) { owner_ = o; }
    int NumParams() const { return desc_->Count(); }
    int IDtoIndex(ParamID id) const { return desc_->IDtoIndex(id); }
    ParamID IndextoID(int i) const { return desc_->IndextoID(i); }
    ParamDef& GetParamDef(ParamID id) { return desc_->GetParamDef(id); }
    ParamType2 GetParameterType(ParamID id);
    MSTR GetLocalName(ParamID id, int tabIndex = -1);
    ParamID LastNotifyParamID() const { return lastNotifyID_; }

    // Typed reads at a time. valid is narrowed to the time range over which the value holds.
    // Answer FALSE (leaving v) for an unknown id, a table index out of range or a type that
    // cannot be converted.
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex = 0);
    // A bitmap parameter: the block's own value (null when none is set), valid for ever.
    BOOL GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex = 0);
    template <class T, std::enable_if_t<std::is_base_of_v<ReferenceTarget, T> && !std::is_same_v<T, ReferenceTarget>, int> = 0>
    BOOL GetValue(ParamID id, TimeValue t, T*& v, Interval& valid, int tabIndex = 0) {
        ReferenceTarget* r = nullptr;
        if (!GetValue(id, t, r, valid, tabIndex)) {
            return FALSE;
        }
        v = dynamic_cast<T*>(r);
        return TRUE;
    }

    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point4 GetPoint4(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    AColor GetAColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Matrix3 GetMatrix3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0);
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);

    // Typed writes at a time: a key while animating an animatable parameter, otherwise the
    // constant value (a keyed value moves by the difference). The validator may refuse
    // (FALSE, nothing changes); the accessor's Set runs after storing; dependents get
    // REFMSG_CHANGE.
    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, double v, int tabIndex = 0) { return SetValue(id, t, static_cast<float>(v), tabIndex); }
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, bool v, int tabIndex = 0) { return SetValue(id, t, v ? 1 : 0, tabIndex); }
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Matrix3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
    // Stores a copy of the description; the bitmap itself is shared, not owned. Null clears.
    BOOL SetValue(ParamID id, TimeValue t, PBBitmap* v, int tabIndex = 0);
    template <class T, std::enable_if_t<std::is_base_of_v<ReferenceTarget, T> && !std::is_same_v<T, ReferenceTarget>, int> = 0>
    BOOL SetValue(ParamID id, TimeValue t, T* v, int tabIndex = 0) {
        return SetValue(id, t, static_cast<ReferenceTarget*>(v), tabIndex);
    }

    // Tables.
    int Count(ParamID id);
    BOOL SetCount(ParamID id, int n);
    BOOL Delete(ParamID id, int start, int num);
    BOOL Resize(ParamID id, int num);
    int Append(ParamID id, int num, const float* el);
    int Append(ParamID id, int num, const int* el);
    int Append(ParamID id, int num, const Point3* el);
    int Append(ParamID id, int num, const Point4* el);
    int Append(ParamID id, int num, const MCHAR** el);
    int Append(ParamID id, int num, ReferenceTarget** el);
    template <class T, std::enable_if_t<std::is_base_of_v<ReferenceTarget, T> && !std::is_same_v<T, ReferenceTarget>, int> = 0>
    int Append(ParamID id, int num, T** el) {
        std::vector<ReferenceTarget*> v(el, el + num);
        return Append(id, num, v.data());
    }
    int Insert(ParamID id, int at, int num, ReferenceTarget** el);
    int Insert(ParamID id, int at, int num, const float* el);

    // Keys.
    int NumKeys(ParamID id, int tabIndex = 0);
    TimeValue GetKeyTime(ParamID id, int key, int tabIndex = 0);
    void RemoveKeys(ParamID id, int tabIndex = 0);

    // Every parameter (or one) back to its default.
    void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    void Reset(ParamID id, int tabIndex = -1, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    // Calls the accessor's Set for every value (after a scene load).
    void CallSets();
    // Narrows valid to the interval over which every value holds at t.
    void GetValidity(TimeValue t, Interval& valid);
    Interval GetValidity(TimeValue t) {
        Interval v = FOREVER;
        GetValidity(t, v);
        return v;
    }
    // Refreshes the open rollouts showing this block.
    void InvalidateUI(ParamID id = -1, int tabIndex = -1);
    IParamMap2* GetMap(MapID map_id = 0);
    void SetMap(IParamMap2* map, MapID map_id = 0);

    // References.
    int NumRefs() override;
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL propagate) override;
    void RefAdded(RefMakerHandle rm) override;
    void RefDeleted() override;
    RefTargetHandle Clone(RemapDir& remap) override;

    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // Copies every value of another block with the same descriptor (references by reference).
    void Assign(IParamBlock2* other);

    struct Num {
        float v[4] = {0, 0, 0, 0};
        int i = 0;
    };
    using Keys = host::KeyTrack<Num>;
    using Key = Keys::Key;
    // A bitmap value owns its description, never the bitmap it points at.
    struct BitmapValueDelete {
        void operator()(PBBitmap* p) const;
    };
    using BitmapValue = std::unique_ptr<PBBitmap, BitmapValueDelete>;
    static BitmapValue copyBitmapValue(const PBBitmap* from);

    // What few values hold: an animated number's keys, a text, a matrix or a bitmap description.
    struct Extra {
        Extra() = default;
        Extra(const Extra& o);
        Extra& operator=(const Extra&) = delete;
        bool empty() const { return keys.empty() && str.empty() && !m && !bm; }
        Keys keys;
        MSTR str;
        std::unique_ptr<Matrix3> m; // none: the identity
        BitmapValue bm;
    };

    // One value: its number and reference inline, the rest out of line once it has any.
    class Entry {
    public:
        Entry() = default;
        Entry(const Entry& o) : n(o.n), ref(o.ref), x_(o.x_ ? std::make_unique<Extra>(*o.x_) : nullptr) {}
        Entry& operator=(const Entry& o) {
            if (this != &o) {
                n = o.n;
                ref = o.ref;
                x_ = o.x_ ? std::make_unique<Extra>(*o.x_) : nullptr;
            }
            return *this;
        }
        Entry(Entry&& o) noexcept : n(o.n), ref(o.ref), x_(std::move(o.x_)) {}
        Entry& operator=(Entry&& o) noexcept {
            n = o.n;
            ref = o.ref;
            x_ = std::move(o.x_);
            return *this;
        }

        bool keyed() const { return x_ && !x_->keys.empty(); }
        // The keys of a keyed value (keyed() first).
        const Keys& keys() const { return x_->keys; }
        Keys& keysToSet() { return extra().keys; }
        void clearKeys();
        const MSTR& str() const;
        void setStr(MSTR s);
        // The matrix value, null for the identity.
        const Matrix3* matrix() const { return x_ ? x_->m.get() : nullptr; }
        // The stored matrix, made the identity when there was none.
        Matrix3& matrixToSet();
        PBBitmap* bitmap() const { return x_ ? x_->bm.get() : nullptr; }
        void setBitmap(BitmapValue bm);
        // Drops keys, text, matrix and bitmap.
        void clearExtra() { x_.reset(); }

        // The members are in this order to fit in 40 bytes: the flag takes the gap between the
        // number and the pointers.
        Num n;

    private:
        friend class IParamBlock2;
        // The unused value of a table parameter: a mark of the place, which copies and moves
        // of a value leave as it is.
        bool table_ = false;

    public:
        ReferenceTarget* ref = nullptr;

    private:
        Extra& extra() {
            if (!x_) {
                x_ = std::make_unique<Extra>();
            }
            return *x_;
        }
        void trim() {
            if (x_ && x_->empty()) {
                x_.reset();
            }
        }
        std::unique_ptr<Extra> x_;
    };
    static_assert(sizeof(Entry) == 40);

private:
    // A table parameter's entries.
    struct Table {
        int index;
        std::vector<Entry> entries;
    };
    Entry* entry(int index, int tabIndex) {
        if (index < 0) {
            return nullptr;
        }
        Entry& e = values_[static_cast<size_t>(index)];
        if (e.table_) {
            return tableEntry(index, tabIndex);
        }
        return tabIndex == 0 ? &e : nullptr;
    }
    Entry* tableEntry(int index, int tabIndex);
    // The entries of a table parameter, null for any other.
    std::vector<Entry>* table(int index);
    // Every entry of a parameter: its value, or its table's entries.
    std::span<Entry> entriesOf(int index);
    // Copies every value of src (same descriptor), references of reference parameters left out.
    void copyValues(IParamBlock2& src);
    // A value with its parameter: entry tabIndex of parameter id, null for an unknown id or a
    // table index out of range (what every read and write answers FALSE for).
    struct ValueRef {
        Entry* e;
        int index;
        const ParamDef* pd; // with e
        host::PbKind kind;  // with e
        bool is(host::PbKind k) const { return e && kind == k; }
    };
    ValueRef valueRef(ParamID id, int tabIndex);
    // The number of a numeric value at t: its keys' value when it has keys.
    static Num numAt(const ValueRef& v, TimeValue t, Interval& valid);
    // A float or int parameter read as T (the float and int GetValue).
    template <class T>
    BOOL getNumber(ParamID id, TimeValue t, T& v, Interval& valid, int tabIndex);
    BOOL writeNum(ParamID id, TimeValue t, const Num& n, int tabIndex, int kind);
    void setDefault(int index, Entry& e);
    void changed(ParamID id, int tabIndex);
    void tabChanged(int index, tab_changes code, int tabIndex, int count);
    int refSlot(int index, int tabIndex);
    void rebuildRefMap();
    bool runValidator(const ParamDef& pd, PB2Value& v, int tabIndex);
    // Stores a string, bitmap or matrix value: prepare gives the validator its view of the
    // value, commit stores it once the validator accepts.
    template <class Prepare, class Commit>
    BOOL setOfKind(ParamID id, TimeValue t, int tabIndex, host::PbKind kind, Prepare&& prepare, Commit&& commit);
    void callSet(const ParamDef& pd, int index, int tabIndex, TimeValue t);
    BOOL storeRef(int index, int tabIndex, ReferenceTarget* v);
    // Load's steps: one parameter chunk, its entries reset to count, one entry's value.
    IOResult loadParam(ILoad* iload, host::ChunkReader* reader);
    void resetEntries(int index, int count);
    IOResult loadValue(ILoad* iload, host::ChunkReader* reader, int index, int tabIndex, int16_t id);
    int appendEntries(ParamID id, int num, const std::function<void(Entry&, int)>& fill, const std::vector<ReferenceTarget*>* refs);

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    // One entry for each parameter, in parameter order (a table parameter's is unused).
    std::unique_ptr<Entry[]> values_;
    std::vector<Table> tables_; // in parameter order
    std::vector<std::pair<int, int>> refMap_; // ref number -> (param index, table index)
    bool refMapDirty_ = true;
    ParamID lastNotifyID_ = -1;
    std::vector<std::pair<MapID, IParamMap2*>> maps_;
};

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner);

// Storage class of a parameter type.
namespace host {
PbKind pbKind(ParamType2 type);
// Descriptor of a class's block, null when either is unknown.
ParamBlockDesc2* findParamBlockDesc(SClass_ID sclass, Class_ID cid, BlockID id);
} // namespace host
