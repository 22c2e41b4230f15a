// Parameter-block descriptions and the blocks themselves: definitions, creation and entries.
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
#include "win/CodePage.h"

using host::PbKind;

namespace host {

// base_type takes the table mark off first, so a table has the kind of its elements. AddParam
// refuses types that end as None.
PbKind pbKind(ParamType2 type) {
    switch (base_type(type)) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
        return PbKind::Float;
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_TIMEVALUE:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_INDEX:
    case TYPE_DWORD:
        return PbKind::Int;
    case TYPE_RGBA:
    case TYPE_POINT3:
    case TYPE_HSV:
        return PbKind::Point3;
    case TYPE_POINT4:
    case TYPE_FRGBA:
        return PbKind::Point4;
    case TYPE_STRING:
    case TYPE_FILENAME:
        return PbKind::String;
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_INODE:
    case TYPE_REFTARG:
    case TYPE_PBLOCK2:
    case TYPE_OBJECT:
        return PbKind::Ref;
    case TYPE_MATRIX3:
        return PbKind::Matrix;
    case TYPE_BITMAP:
        return PbKind::Bitmap;
    default:
        return PbKind::None;
    }
}

ParamBlockDesc2* findParamBlockDesc(SClass_ID sclass, Class_ID cid, BlockID id) {
    ClassDesc* cd = classDirectory().find(sclass, cid);
    return cd ? cd->GetParamBlockDescByID(id) : nullptr;
}

} // namespace host

using namespace host::pbdetail;

// ---- ParamBlockDesc2 --------------------------------------------------------------------------

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* name, StringResID local, ClassDesc2* c, int f, int ver, int ref)
    : ID(id), int_name(name), local_name(local), cd(nullptr), flags(f), version(ver), ref_no(ref) {
    // cd starts as null so that SetClassDesc sees a change and registers this descriptor with a
    // non-null class.
    SetClassDesc(c);
}

ParamBlockDesc2::~ParamBlockDesc2() {
    for (IParamBlock2* pb : blocks) {
        (void)pb; // blocks outliving their descriptor keep a dangling pointer: unload order bug
    }
    if (cd) {
        ClassDesc2* c = cd;
        // Cleared before the class is told, so whatever that call does with this descriptor finds
        // it already detached.
        cd = nullptr;
        c->ClearParamBlockDescs();
    }
}

void ParamBlockDesc2::SetClassDesc(ClassDesc2* c) {
    // Setting the same class again must not register the descriptor a second time.
    if (cd == c) {
        return;
    }
    cd = c;
    if (c) {
        c->AddParamBlockDesc(this);
    }
}

// Throws std::invalid_argument for a repeated id, a type without storage or a table of bitmaps,
// before anything is changed. Add all parameters before the first block is created: a block sizes
// its values from paramdefs once, in its constructor.
ParamDef& ParamBlockDesc2::AddParam(ParamID id, const MCHAR* name, ParamType2 type, int f, StringResID local) {
    if (IDtoIndex(id) >= 0) {
        throw std::invalid_argument("parameter id " + std::to_string(id) + " added twice to a block");
    }
    if (host::pbKind(type) == PbKind::None || (host::pbKind(type) == PbKind::Bitmap && is_tab(type))) {
        throw std::invalid_argument("parameter type " + std::to_string(type) + " is not supported in parameter blocks");
    }
    // Each definition has its own allocation, so the reference returned for the chained setters
    // stays good when paramdefs grows.
    auto pd = std::make_unique<ParamDef>();
    pd->ID = id;
    pd->int_name = name ? name : L"";
    pd->type = type;
    pd->flags = f;
    pd->local_name = local;
    // index_ maps an id straight to its position, with -1 in the gaps: adding ids 0 and 5 leaves
    // 0, -1, -1, -1, -1, 1. Large ids therefore cost memory, and a negative one wraps to the top
    // of the unsigned short range.
    const size_t key = static_cast<unsigned short>(id);
    if (index_.size() <= key) {
        index_.resize(key + 1, -1);
    }
    index_[key] = static_cast<int>(paramdefs.size());
    paramdefs.push_back(std::move(pd));
    return *paramdefs.back();
}

void ParamBlockDesc2::AddRollout(MapID map_id, int dlg, StringResID title, int test, int rollup, ParamMap2UserDlgProc* proc, int category) {
    Rollout r;
    r.map_id = map_id;
    r.dlg_template = dlg;
    r.title = title;
    r.test_flags = test;
    r.rollup_flags = rollup;
    r.dlgProc = proc;
    r.category = category;
    rollouts.push_back(r);
}

void ParamBlockDesc2::AddRollout(MapID map_id, int dlg, const MCHAR* title, int test, int rollup, ParamMap2UserDlgProc* proc, int category) {
    AddRollout(map_id, dlg, StringResID(0), test, rollup, proc, category);
    // The other overload has just appended the rollout, so back() is the one to receive the text.
    rollouts.back().title_text = title ? title : L"";
}

void ParamBlockDesc2::SetUserDlgProc(MapID map_id, ParamMap2UserDlgProc* proc) {
    for (Rollout& r : rollouts) {
        if (r.map_id == map_id) {
            r.dlgProc = proc;
            return;
        }
    }
    // With no such rollout yet, a bare one holding the id and the procedure is added so that
    // GetUserDlgProc can find it.
    Rollout r;
    r.map_id = map_id;
    r.dlgProc = proc;
    rollouts.push_back(r);
}

ParamMap2UserDlgProc* ParamBlockDesc2::GetUserDlgProc(MapID map_id) {
    const Rollout* r = GetRollout(map_id);
    return r ? r->dlgProc : nullptr;
}

// Answers the first match. The pointer goes into the rollouts vector, so adding a rollout may
// invalidate it.
const ParamBlockDesc2::Rollout* ParamBlockDesc2::GetRollout(MapID map_id) const {
    for (const Rollout& r : rollouts) {
        if (r.map_id == map_id) {
            return &r;
        }
    }
    return nullptr;
}

void ParamBlockDesc2::InvalidateUI(ParamID id, int tabIndex) {
    for (IParamBlock2* pb : blocks) {
        pb->InvalidateUI(id, tabIndex);
    }
}

// Throws for an unknown id, where FindParamDef answers null.
ParamDef& ParamBlockDesc2::GetParamDef(ParamID id) {
    const int i = IDtoIndex(id);
    if (i < 0) {
        throw std::out_of_range("no parameter " + std::to_string(id) + " in block");
    }
    return *paramdefs[static_cast<size_t>(i)];
}

int ParamBlockDesc2::NameToIndex(const MCHAR* name) const {
    if (!name) {
        return -1;
    }
    for (size_t i = 0; i < paramdefs.size(); ++i) {
        // Obsolete parameters are passed over, so a current one may carry the same name and still
        // be found.
        if (!(paramdefs[i]->flags & P_OBSOLETE) && host::equalsNoCase(paramdefs[i]->int_name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A text given directly wins over the string resource, and the internal name is the last resort.
MSTR ParamBlockDesc2::LocalName(const ParamDef& pd) const {
    if (!pd.local_name_text.empty()) {
        return pd.local_name_text;
    }
    if (pd.local_name) {
        if (const MCHAR* s = host::stringResource(cd ? cd->HInstance() : nullptr, pd.local_name)) {
            return s;
        }
    }
    return pd.int_name;
}

// ---- IParamBlock2 -----------------------------------------------------------------------------

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    return pdesc ? new IParamBlock2(pdesc, owner) : nullptr;
}

// Builds one Entry for each parameter and fills it with the default. A table parameter's Entry is
// just a marker, its real entries living in tables_: a tab_size of 3 gives three default entries
// there, a negative one gives none.
IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner)
    : desc_(desc), owner_(owner), values_(std::make_unique<Entry[]>(desc->paramdefs.size())) {
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (is_tab(pd.type)) {
            // Must be set before entriesOf runs below, because table() looks at this mark to tell
            // tables from plain values.
            values_[i].table_ = true;
            tables_.push_back(Table {static_cast<int>(i), std::vector<Entry>(static_cast<size_t>(std::max(0, pd.tab_size)))});
        }
        for (Entry& e : entriesOf(static_cast<int>(i))) {
            setDefault(static_cast<int>(i), e);
        }
    }
    desc_->blocks.push_back(this);
}

IParamBlock2::~IParamBlock2() {
    // Open parameter maps are told first, while the block is still complete.
    for (auto& [id, map] : maps_) {
        if (map) {
            map->blockDeleted();
        }
    }
    // Newest blocks go first as a rule (scenes are cleared from the end): search from the back.
    auto& blocks = desc_->blocks;
    if (const auto it = std::find(blocks.rbegin(), blocks.rend(), this); it != blocks.rend()) {
        // A reverse iterator's base() lies one element further on, hence the std::next: in A, B, C
        // with B found, it.base() is C and std::next(it).base() is B.
        blocks.erase(std::next(it).base());
    }
    // Releasing references needs this object whole: do it before the base destructor.
    DeleteAllRefsFromMe();
}

// The matrix and the bitmap description are duplicated, so a copied value shares neither with its
// source.
IParamBlock2::Extra::Extra(const Extra& o)
    : keys(o.keys), str(o.str), m(o.m ? std::make_unique<Matrix3>(*o.m) : nullptr), bm(copyBitmapValue(o.bm.get())) {}

void IParamBlock2::Entry::clearKeys() {
    if (x_) {
        x_->keys.clear();
        trim();
    }
}

const MSTR& IParamBlock2::Entry::str() const {
    // Gives values without a text something lasting to refer to.
    static const MSTR none;
    return x_ ? x_->str : none;
}

void IParamBlock2::Entry::setStr(MSTR s) {
    // Clearing a text that was never there must not allocate an Extra.
    if (s.empty() && !x_) {
        return;
    }
    extra().str = std::move(s);
    // An empty text may have been the last thing held; trim then frees the Extra, and references
    // into it end with it.
    trim();
}

// No trim here: the caller writes through the reference, and a stored matrix keeps the Extra alive
// until clearExtra.
Matrix3& IParamBlock2::Entry::matrixToSet() {
    Extra& x = extra();
    if (!x.m) {
        x.m = std::make_unique<Matrix3>();
    }
    return *x.m;
}

void IParamBlock2::Entry::setBitmap(BitmapValue bm) {
    if (!bm && !x_) {
        return;
    }
    extra().bm = std::move(bm);
    trim();
}

// Drops keys, text, matrix and bitmap, then stores the default as both floats and int, since
// Default(2.7f) sets def_v[0] to 2.7 and def_i to 2. The entry's ref is left alone, so a reference
// has to be released separately.
void IParamBlock2::setDefault(int index, Entry& e) {
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    e.clearExtra();
    e.n = Num();
    std::copy(pd.def_v, pd.def_v + 4, e.n.v);
    e.n.i = pd.def_i;
    if (host::pbKind(pd.type) == PbKind::String) {
        e.setStr(pd.def_s);
    }
}

// index must be a valid position, as it is not checked. The mark spares plain parameters the
// search through tables_.
std::vector<IParamBlock2::Entry>* IParamBlock2::table(int index) {
    if (!values_[static_cast<size_t>(index)].table_) {
        return nullptr;
    }
    for (Table& t : tables_) {
        if (t.index == index) {
            return &t.entries;
        }
    }
    return nullptr;
}

// Lets callers treat plain values and tables alike: a plain value comes back as a span of one. A
// table's span is valid until that table changes size.
std::span<IParamBlock2::Entry> IParamBlock2::entriesOf(int index) {
    if (std::vector<Entry>* tab = table(index)) {
        return *tab;
    }
    return {&values_[static_cast<size_t>(index)], 1};
}

IParamBlock2::Entry* IParamBlock2::tableEntry(int index, int tabIndex) {
    // Dereferenced without a test, so call this for table parameters alone, as entry() does.
    std::vector<Entry>& tab = *table(index);
    return tabIndex >= 0 && static_cast<size_t>(tabIndex) < tab.size() ? &tab[static_cast<size_t>(tabIndex)] : nullptr;
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) {
    const int i = IDtoIndex(id);
    return i < 0 ? TYPE_VOID : desc_->paramdefs[static_cast<size_t>(i)]->type;
}

MSTR IParamBlock2::GetLocalName(ParamID id, int tabIndex) {
    const int i = IDtoIndex(id);
    if (i < 0) {
        return MSTR();
    }
    MSTR s = desc_->LocalName(*desc_->paramdefs[static_cast<size_t>(i)]);
    if (tabIndex >= 0) {
        // Table entries are numbered from 1 for display: index 0 of "Map" reads "Map 1". The
        // default index of -1 adds no number.
        s += L" " + std::to_wstring(tabIndex + 1);
    }
    return s;
}
