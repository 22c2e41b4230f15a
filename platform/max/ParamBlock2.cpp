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
#include "ParamMap2.h"
#include "win/CodePage.h"

using host::PbKind;

namespace host {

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

namespace {

// Whether a target may be stored in a reference parameter of that type.
bool refTypeAccepts(ParamType2 type, ReferenceTarget* r) {
    if (!r) {
        return true;
    }
    switch (base_type(type)) {
    case TYPE_MTL:
        return r->SuperClassID() == MATERIAL_CLASS_ID;
    case TYPE_TEXMAP:
        return r->SuperClassID() == TEXMAP_CLASS_ID;
    case TYPE_INODE:
        return r->SuperClassID() == BASENODE_CLASS_ID;
    case TYPE_PBLOCK2:
        return r->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID;
    default:
        return true;
    }
}

bool isRefParam(const ParamDef& pd) { return host::pbKind(pd.type) == PbKind::Ref && !(pd.flags & P_NO_REF); }

int components(PbKind k) { return k == PbKind::Point4 ? 4 : k == PbKind::Point3 ? 3 : 1; }

IParamBlock2::Num lerp(const IParamBlock2::Num& a, const IParamBlock2::Num& b, float u, PbKind k) {
    IParamBlock2::Num r;
    if (k == PbKind::Int) {
        r.i = static_cast<int>(std::lround(a.i + (b.i - a.i) * static_cast<double>(u)));
        r.v[0] = static_cast<float>(r.i);
        return r;
    }
    for (int c = 0; c < 4; ++c) {
        r.v[c] = a.v[c] + (b.v[c] - a.v[c]) * u;
    }
    r.i = static_cast<int>(r.v[0]);
    return r;
}

bool sameNum(const IParamBlock2::Num& a, const IParamBlock2::Num& b) {
    return a.i == b.i && std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

// Value of a key track at t and the interval over which it holds.
IParamBlock2::Num evalKeys(const std::vector<IParamBlock2::Key>& keys, TimeValue t, Interval& valid, PbKind k) {
    if (keys.size() == 1) {
        return keys[0].n;
    }
    if (t <= keys.front().t) {
        valid &= Interval(TIME_NegInfinity, keys.front().t);
        return keys.front().n;
    }
    if (t >= keys.back().t) {
        valid &= Interval(keys.back().t, TIME_PosInfinity);
        return keys.back().n;
    }
    const auto hi = std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue x, const IParamBlock2::Key& key) { return x < key.t; });
    const auto lo = hi - 1;
    if (sameNum(lo->n, hi->n)) {
        valid &= Interval(lo->t, hi->t);
        return lo->n;
    }
    valid &= Interval(t, t);
    const float u = static_cast<float>(t - lo->t) / static_cast<float>(hi->t - lo->t);
    return lerp(lo->n, hi->n, u, k);
}

void numToPB2(const IParamBlock2::Num& n, PbKind k, PB2Value& pv, Point3& p3, Point4& p4) {
    switch (k) {
    case PbKind::Float:
        pv.f = n.v[0];
        break;
    case PbKind::Int:
        pv.i = n.i;
        break;
    case PbKind::Point3:
        p3 = Point3(n.v[0], n.v[1], n.v[2]);
        pv.p = &p3;
        break;
    case PbKind::Point4:
        p4 = Point4(n.v[0], n.v[1], n.v[2], n.v[3]);
        pv.p4 = &p4;
        break;
    default:
        break;
    }
}

IParamBlock2::Num pb2ToNum(const PB2Value& pv, PbKind k) {
    IParamBlock2::Num n;
    switch (k) {
    case PbKind::Float:
        n.v[0] = pv.f;
        n.i = static_cast<int>(pv.f);
        break;
    case PbKind::Int:
        n.i = pv.i;
        n.v[0] = static_cast<float>(pv.i);
        break;
    case PbKind::Point3:
        if (pv.p) {
            n.v[0] = pv.p->x;
            n.v[1] = pv.p->y;
            n.v[2] = pv.p->z;
        }
        break;
    case PbKind::Point4:
        if (pv.p4) {
            n.v[0] = pv.p4->x;
            n.v[1] = pv.p4->y;
            n.v[2] = pv.p4->z;
            n.v[3] = pv.p4->w;
        }
        break;
    default:
        break;
    }
    return n;
}

} // namespace

// ---- ParamBlockDesc2 --------------------------------------------------------------------------

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* name, StringResID local, ClassDesc2* c, int f, int ver, int ref)
    : ID(id), int_name(name), local_name(local), cd(nullptr), flags(f), version(ver), ref_no(ref) {
    SetClassDesc(c);
}

ParamBlockDesc2::~ParamBlockDesc2() {
    for (IParamBlock2* pb : blocks) {
        (void)pb; // blocks outliving their descriptor keep a dangling pointer: unload order bug
    }
    if (cd) {
        ClassDesc2* c = cd;
        cd = nullptr;
        c->ClearParamBlockDescs();
    }
}

void ParamBlockDesc2::SetClassDesc(ClassDesc2* c) {
    if (cd == c) {
        return;
    }
    cd = c;
    if (c) {
        c->AddParamBlockDesc(this);
    }
}

ParamDef& ParamBlockDesc2::AddParam(ParamID id, const MCHAR* name, ParamType2 type, int f, StringResID local) {
    if (IDtoIndex(id) >= 0) {
        throw std::invalid_argument("parameter id " + std::to_string(id) + " added twice to a block");
    }
    if (host::pbKind(type) == PbKind::None || host::pbKind(type) == PbKind::Bitmap) {
        throw std::invalid_argument("parameter type " + std::to_string(type) + " is not supported in parameter blocks");
    }
    auto pd = std::make_unique<ParamDef>();
    pd->ID = id;
    pd->int_name = name ? name : L"";
    pd->type = type;
    pd->flags = f;
    pd->local_name = local;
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
    rollouts.back().title_text = title ? title : L"";
}

void ParamBlockDesc2::SetUserDlgProc(MapID map_id, ParamMap2UserDlgProc* proc) {
    for (Rollout& r : rollouts) {
        if (r.map_id == map_id) {
            r.dlgProc = proc;
            return;
        }
    }
    Rollout r;
    r.map_id = map_id;
    r.dlgProc = proc;
    rollouts.push_back(r);
}

ParamMap2UserDlgProc* ParamBlockDesc2::GetUserDlgProc(MapID map_id) {
    const Rollout* r = GetRollout(map_id);
    return r ? r->dlgProc : nullptr;
}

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
        if (!(paramdefs[i]->flags & P_OBSOLETE) && host::equalsNoCase(paramdefs[i]->int_name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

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

IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
    slots_.resize(desc_->paramdefs.size());
    for (size_t i = 0; i < slots_.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        slots_[i].entries.resize(is_tab(pd.type) ? static_cast<size_t>(std::max(0, pd.tab_size)) : 1);
        for (Entry& e : slots_[i].entries) {
            setDefault(static_cast<int>(i), e);
        }
    }
    desc_->blocks.push_back(this);
}

IParamBlock2::~IParamBlock2() {
    for (auto& [id, map] : maps_) {
        if (map) {
            map->blockDeleted();
        }
    }
    // Newest blocks go first as a rule (scenes are cleared from the end): search from the back.
    auto& blocks = desc_->blocks;
    if (const auto it = std::find(blocks.rbegin(), blocks.rend(), this); it != blocks.rend()) {
        blocks.erase(std::next(it).base());
    }
    // Releasing references needs this object whole: do it before the base destructor.
    DeleteAllRefsFromMe();
}

void IParamBlock2::setDefault(int index, Entry& e) {
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    e.keys.clear();
    e.n = Num();
    std::copy(pd.def_v, pd.def_v + 4, e.n.v);
    e.n.i = pd.def_i;
    e.str = pd.def_s;
    if (host::pbKind(pd.type) == PbKind::Matrix) {
        e.m = std::make_unique<Matrix3>();
    }
}

IParamBlock2::Entry* IParamBlock2::entry(int index, int tabIndex) {
    if (index < 0) {
        return nullptr;
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    if (tabIndex < 0 || static_cast<size_t>(tabIndex) >= entries.size()) {
        return nullptr;
    }
    return &entries[static_cast<size_t>(tabIndex)];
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
        s += L" " + std::to_wstring(tabIndex + 1);
    }
    return s;
}

bool IParamBlock2::readNum(ParamID id, TimeValue t, Interval& valid, int tabIndex, Num& out, int& index) {
    index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return false;
    }
    if (e->keys.empty()) {
        out = e->n;
    } else {
        out = evalKeys(e->keys, t, valid, host::pbKind(desc_->paramdefs[static_cast<size_t>(index)]->type));
    }
    return true;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex) {
    Num n;
    int index;
    if (!readNum(id, t, valid, tabIndex, n, index)) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    const PbKind k = host::pbKind(pd.type);
    if (k == PbKind::Float) {
        v = n.v[0];
    } else if (k == PbKind::Int) {
        v = static_cast<float>(n.i);
    } else {
        return FALSE;
    }
    if (pd.accessor) {
        PB2Value pv;
        if (k == PbKind::Float) {
            pv.f = v;
            pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
            v = pv.f;
        } else {
            pv.i = n.i;
            pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
            v = static_cast<float>(pv.i);
        }
    }
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex) {
    Num n;
    int index;
    if (!readNum(id, t, valid, tabIndex, n, index)) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    const PbKind k = host::pbKind(pd.type);
    if (k == PbKind::Int) {
        v = n.i;
    } else if (k == PbKind::Float) {
        v = static_cast<int>(n.v[0]);
    } else {
        return FALSE;
    }
    if (pd.accessor) {
        PB2Value pv;
        if (k == PbKind::Int) {
            pv.i = v;
            pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
            v = pv.i;
        } else {
            pv.f = n.v[0];
            pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
            v = static_cast<int>(pv.f);
        }
    }
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex) {
    Num n;
    int index;
    if (!readNum(id, t, valid, tabIndex, n, index)) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    const PbKind k = host::pbKind(pd.type);
    if (k != PbKind::Point3 && k != PbKind::Point4) {
        return FALSE;
    }
    v = Point4(n.v[0], n.v[1], n.v[2], k == PbKind::Point4 ? n.v[3] : 1.0f);
    if (pd.accessor) {
        PB2Value pv;
        Point3 p3(v.x, v.y, v.z);
        if (k == PbKind::Point3) {
            pv.p = &p3;
        } else {
            pv.p4 = &v;
        }
        pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
        if (k == PbKind::Point3 && pv.p) {
            v = Point4(pv.p->x, pv.p->y, pv.p->z, 1.0f);
        } else if (k == PbKind::Point4 && pv.p4) {
            v = *pv.p4;
        }
    }
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex) {
    Point4 p;
    if (!GetValue(id, t, p, valid, tabIndex)) {
        return FALSE;
    }
    v = Point3(p.x, p.y, p.z);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex) {
    Point4 p;
    if (!GetValue(id, t, p, valid, tabIndex)) {
        return FALSE;
    }
    v = Color(p.x, p.y, p.z);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex) {
    Point4 p;
    if (!GetValue(id, t, p, valid, tabIndex)) {
        return FALSE;
    }
    v = AColor(p.x, p.y, p.z, p.w);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (host::pbKind(pd.type) != PbKind::String) {
        return FALSE;
    }
    v = e->str.c_str();
    if (pd.accessor) {
        PB2Value pv;
        pv.s = v;
        pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
        v = pv.s;
    }
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& valid, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e || host::pbKind(desc_->paramdefs[static_cast<size_t>(index)]->type) != PbKind::Matrix) {
        return FALSE;
    }
    v = e->m ? *e->m : Matrix3();
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (host::pbKind(pd.type) != PbKind::Ref) {
        return FALSE;
    }
    v = e->ref;
    if (pd.accessor) {
        PB2Value pv;
        pv.r = v;
        pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
        v = pv.r;
    }
    return TRUE;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    float v = 0;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
    Point3 v;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tabIndex) {
    Point4 v;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) {
    Color v;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

AColor IParamBlock2::GetAColor(ParamID id, TimeValue t, int tabIndex) {
    AColor v;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    const MCHAR* v = nullptr;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

Matrix3 IParamBlock2::GetMatrix3(ParamID id, TimeValue t, int tabIndex) {
    Matrix3 v;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) {
    ReferenceTarget* v = nullptr;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) { return dynamic_cast<Texmap*>(GetReferenceTarget(id, t, tabIndex)); }
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tabIndex) { return dynamic_cast<Mtl*>(GetReferenceTarget(id, t, tabIndex)); }
INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) { return dynamic_cast<INode*>(GetReferenceTarget(id, t, tabIndex)); }

bool IParamBlock2::runValidator(const ParamDef& pd, PB2Value& v, int tabIndex) {
    return !pd.validator || pd.validator->Validate(v, owner_, pd.ID, tabIndex);
}

// kind: storage kind of the source value in n.
BOOL IParamBlock2::writeNum(ParamID id, TimeValue t, const Num& src, int tabIndex, int kind) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    const PbKind k = host::pbKind(pd.type);
    const PbKind from = static_cast<PbKind>(kind);
    Num n = src;
    if (k == PbKind::Float && from == PbKind::Int) {
        n.v[0] = static_cast<float>(src.i);
    } else if (k == PbKind::Int && from == PbKind::Float) {
        n.i = static_cast<int>(std::lround(src.v[0]));
    } else if ((k == PbKind::Point3 || k == PbKind::Point4) && (from == PbKind::Point3 || from == PbKind::Point4)) {
        if (k == PbKind::Point4 && from == PbKind::Point3) {
            n.v[3] = 1.0f;
        }
    } else if (k != from) {
        return FALSE;
    }
    if (k == PbKind::Int) {
        n.v[0] = static_cast<float>(n.i);
    }
    if (pd.validator) {
        PB2Value pv;
        Point3 p3;
        Point4 p4;
        numToPB2(n, k, pv, p3, p4);
        if (!runValidator(pd, pv, tabIndex)) {
            return FALSE;
        }
        n = pb2ToNum(pv, k);
    }
    if (Animating() && (pd.flags & P_ANIMATABLE)) {
        if (e->keys.empty()) {
            if (t != 0) {
                e->keys.push_back({0, e->n});
            }
            e->keys.push_back({t, n});
            std::sort(e->keys.begin(), e->keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
        } else {
            auto it = std::lower_bound(e->keys.begin(), e->keys.end(), t, [](const Key& key, TimeValue x) { return key.t < x; });
            if (it != e->keys.end() && it->t == t) {
                it->n = n;
            } else {
                e->keys.insert(it, {t, n});
            }
        }
    } else if (!e->keys.empty()) {
        Interval ignored = FOREVER;
        const Num cur = evalKeys(e->keys, t, ignored, k);
        for (Key& key : e->keys) {
            if (k == PbKind::Int) {
                key.n.i += n.i - cur.i;
                key.n.v[0] = static_cast<float>(key.n.i);
            } else {
                for (int c = 0; c < components(k); ++c) {
                    key.n.v[c] += n.v[c] - cur.v[c];
                }
            }
        }
    } else {
        e->n = n;
    }
    callSet(pd, index, tabIndex, t);
    changed(id, tabIndex);
    return TRUE;
}

void IParamBlock2::callSet(const ParamDef& pd, int index, int tabIndex, TimeValue t) {
    if (!pd.accessor) {
        return;
    }
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return;
    }
    const PbKind k = host::pbKind(pd.type);
    PB2Value pv;
    Point3 p3;
    Point4 p4;
    Num cur;
    switch (k) {
    case PbKind::Float:
    case PbKind::Int:
    case PbKind::Point3:
    case PbKind::Point4: {
        Interval ignored = FOREVER;
        cur = e->keys.empty() ? e->n : evalKeys(e->keys, t, ignored, k);
        numToPB2(cur, k, pv, p3, p4);
        break;
    }
    case PbKind::String:
        pv.s = e->str.c_str();
        break;
    case PbKind::Ref:
        pv.r = e->ref;
        break;
    case PbKind::Matrix:
        pv.m = e->m.get();
        break;
    default:
        return;
    }
    const MSTR before = k == PbKind::String ? e->str : MSTR();
    ReferenceTarget* beforeRef = e->ref;
    pd.accessor->Set(pv, owner_, pd.ID, tabIndex, t);
    e = entry(index, tabIndex); // the accessor may have changed the table
    if (!e) {
        return;
    }
    switch (k) {
    case PbKind::Float:
    case PbKind::Int:
    case PbKind::Point3:
    case PbKind::Point4: {
        const Num after = pb2ToNum(pv, k);
        if (!sameNum(after, cur) && e->keys.empty()) {
            e->n = after;
        }
        break;
    }
    case PbKind::String:
        if (pv.s && before != pv.s) {
            e->str = pv.s;
        }
        break;
    case PbKind::Ref:
        if (pv.r != beforeRef && refTypeAccepts(pd.type, pv.r)) {
            storeRef(index, tabIndex, pv.r);
        }
        break;
    default:
        break;
    }
}

void IParamBlock2::changed(ParamID id, int tabIndex) {
    lastNotifyID_ = id;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    InvalidateUI(id, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    Num n;
    n.v[0] = v;
    n.i = static_cast<int>(v);
    return writeNum(id, t, n, tabIndex, static_cast<int>(PbKind::Float));
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    Num n;
    n.i = v;
    n.v[0] = static_cast<float>(v);
    return writeNum(id, t, n, tabIndex, static_cast<int>(PbKind::Int));
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) {
    Num n;
    n.v[0] = v.x;
    n.v[1] = v.y;
    n.v[2] = v.z;
    return writeNum(id, t, n, tabIndex, static_cast<int>(PbKind::Point3));
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex) {
    return SetValue(id, t, Point3(v.r, v.g, v.b), tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex) {
    Num n;
    n.v[0] = v.x;
    n.v[1] = v.y;
    n.v[2] = v.z;
    n.v[3] = v.w;
    return writeNum(id, t, n, tabIndex, static_cast<int>(PbKind::Point4));
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex) {
    return SetValue(id, t, Point4(v.r, v.g, v.b, v.a), tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (host::pbKind(pd.type) != PbKind::String) {
        return FALSE;
    }
    MSTR value = v ? v : L"";
    if (pd.validator) {
        PB2Value pv;
        pv.s = value.c_str();
        if (!runValidator(pd, pv, tabIndex)) {
            return FALSE;
        }
        value = pv.s ? pv.s : L"";
    }
    e->str = value;
    callSet(pd, index, tabIndex, t);
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Matrix3& v, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (host::pbKind(pd.type) != PbKind::Matrix) {
        return FALSE;
    }
    Matrix3 m = v;
    if (pd.validator) {
        PB2Value pv;
        pv.m = &m;
        if (!runValidator(pd, pv, tabIndex)) {
            return FALSE;
        }
    }
    e->m = std::make_unique<Matrix3>(m);
    callSet(pd, index, tabIndex, t);
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (host::pbKind(pd.type) != PbKind::Ref || !refTypeAccepts(pd.type, v)) {
        return FALSE;
    }
    if (pd.validator) {
        PB2Value pv;
        pv.r = v;
        if (!runValidator(pd, pv, tabIndex)) {
            return FALSE;
        }
        v = pv.r;
        if (!refTypeAccepts(pd.type, v)) {
            return FALSE;
        }
    }
    if (!storeRef(index, tabIndex, v)) {
        return FALSE;
    }
    callSet(pd, index, tabIndex, t);
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::storeRef(int index, int tabIndex, ReferenceTarget* v) {
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return FALSE;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (!isRefParam(pd)) {
        e->ref = v;
        return TRUE;
    }
    const int slot = refSlot(index, tabIndex);
    return ReplaceReference(slot, v) == REF_SUCCEED;
}

// ---- References -------------------------------------------------------------------------------

void IParamBlock2::rebuildRefMap() {
    refMap_.clear();
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!isRefParam(*desc_->paramdefs[i])) {
            continue;
        }
        for (size_t j = 0; j < slots_[i].entries.size(); ++j) {
            refMap_.emplace_back(static_cast<int>(i), static_cast<int>(j));
        }
    }
    refMapDirty_ = false;
}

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

int IParamBlock2::NumRefs() {
    if (refMapDirty_) {
        rebuildRefMap();
    }
    return static_cast<int>(refMap_.size());
}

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
    for (const auto& [index, tab] : refMap_) {
        Entry* e = entry(index, tab);
        if (e && e->ref == hTarget) {
            lastNotifyID_ = desc_->paramdefs[static_cast<size_t>(index)]->ID;
            if (message == REFMSG_TARGET_DELETED && is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
                tabChanged(index, tab_ref_deleted, tab, 1);
            }
            break;
        }
    }
    return REF_SUCCEED;
}

void IParamBlock2::RefAdded(RefMakerHandle rm) {
    if (!owner_) {
        owner_ = rm;
    }
}

void IParamBlock2::RefDeleted() {
    if (owner_ && std::find(dependents().begin(), dependents().end(), owner_) == dependents().end()) {
        owner_ = dependents().empty() ? nullptr : dependents().front();
    }
}

// ---- Tables -----------------------------------------------------------------------------------

void IParamBlock2::tabChanged(int index, tab_changes code, int tabIndex, int count) {
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (!pd.accessor) {
        return;
    }
    const PbKind k = host::pbKind(pd.type);
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    Tab<PB2Value> view;
    std::vector<Point3> p3(entries.size());
    std::vector<Point4> p4(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        PB2Value pv;
        switch (k) {
        case PbKind::String:
            pv.s = entries[i].str.c_str();
            break;
        case PbKind::Ref:
            pv.r = entries[i].ref;
            break;
        case PbKind::Matrix:
            pv.m = entries[i].m.get();
            break;
        default:
            numToPB2(entries[i].n, k, pv, p3[i], p4[i]);
            break;
        }
        view.Append(1, &pv);
    }
    pd.accessor->TabChanged(code, &view, owner_, pd.ID, tabIndex, count);
}

int IParamBlock2::Count(ParamID id) {
    const int index = IDtoIndex(id);
    return index < 0 ? 0 : static_cast<int>(slots_[static_cast<size_t>(index)].entries.size());
}

BOOL IParamBlock2::SetCount(ParamID id, int n) {
    const int index = IDtoIndex(id);
    if (index < 0 || n < 0 || !is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
        return FALSE;
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    const int old = static_cast<int>(entries.size());
    if (n == old) {
        return TRUE;
    }
    for (int i = old - 1; i >= n; --i) {
        if (entries[static_cast<size_t>(i)].ref) {
            storeRef(index, i, nullptr);
        }
    }
    entries.resize(static_cast<size_t>(n));
    for (int i = old; i < n; ++i) {
        setDefault(index, entries[static_cast<size_t>(i)]);
    }
    refMapDirty_ = true;
    tabChanged(index, tab_setcount, 0, n);
    changed(id, -1);
    return TRUE;
}

BOOL IParamBlock2::Resize(ParamID id, int num) {
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0) {
        return FALSE;
    }
    slots_[static_cast<size_t>(index)].entries.reserve(static_cast<size_t>(num));
    return TRUE;
}

BOOL IParamBlock2::Delete(ParamID id, int start, int num) {
    const int index = IDtoIndex(id);
    if (index < 0 || !is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
        return FALSE;
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    if (start < 0 || num < 0 || static_cast<size_t>(start) + static_cast<size_t>(num) > entries.size()) {
        return FALSE;
    }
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

int IParamBlock2::appendEntries(ParamID id, int num, const std::function<void(Entry&, int)>& fill,
                                const std::vector<ReferenceTarget*>* refs) {
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0 || !is_tab(desc_->paramdefs[static_cast<size_t>(index)]->type)) {
        return -1;
    }
    const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
    if (refs) {
        for (ReferenceTarget* r : *refs) {
            if (!refTypeAccepts(pd.type, r)) {
                return -1;
            }
        }
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    const int start = static_cast<int>(entries.size());
    for (int i = 0; i < num; ++i) {
        entries.emplace_back();
        setDefault(index, entries.back());
        if (fill) {
            fill(entries.back(), i);
        }
    }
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
    const int index = IDtoIndex(id);
    if (index < 0 || host::pbKind(GetParameterType(id)) != PbKind::Float) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.v[0] = el[i]; e.n.i = int(el[i]); } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const int* el) {
    if (host::pbKind(GetParameterType(id)) != PbKind::Int) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.i = el[i]; e.n.v[0] = float(el[i]); } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const Point3* el) {
    if (host::pbKind(GetParameterType(id)) != PbKind::Point3) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.v[0] = el[i].x; e.n.v[1] = el[i].y; e.n.v[2] = el[i].z; } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const Point4* el) {
    if (host::pbKind(GetParameterType(id)) != PbKind::Point4) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.n.v[0] = el[i].x; e.n.v[1] = el[i].y; e.n.v[2] = el[i].z; e.n.v[3] = el[i].w; } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, const MCHAR** el) {
    if (host::pbKind(GetParameterType(id)) != PbKind::String) {
        return -1;
    }
    return appendEntries(id, num, [el](Entry& e, int i) { if (el) { e.str = el[i] ? el[i] : L""; } }, nullptr);
}

int IParamBlock2::Append(ParamID id, int num, ReferenceTarget** el) {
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
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0 || host::pbKind(GetParameterType(id)) != PbKind::Ref || !is_tab(GetParameterType(id))) {
        return -1;
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    if (at < 0 || static_cast<size_t>(at) > entries.size()) {
        return -1;
    }
    for (int i = 0; i < num; ++i) {
        if (el && !refTypeAccepts(GetParameterType(id), el[i])) {
            return -1;
        }
    }
    entries.insert(entries.begin() + at, static_cast<size_t>(num), Entry());
    for (int i = 0; i < num; ++i) {
        setDefault(index, entries[static_cast<size_t>(at + i)]);
    }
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
    const int index = IDtoIndex(id);
    if (index < 0 || num < 0 || host::pbKind(GetParameterType(id)) != PbKind::Float || !is_tab(GetParameterType(id))) {
        return -1;
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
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

// ---- Keys, reset, validity --------------------------------------------------------------------

int IParamBlock2::NumKeys(ParamID id, int tabIndex) {
    Entry* e = entry(IDtoIndex(id), tabIndex);
    return e ? static_cast<int>(e->keys.size()) : 0;
}

TimeValue IParamBlock2::GetKeyTime(ParamID id, int key, int tabIndex) {
    Entry* e = entry(IDtoIndex(id), tabIndex);
    if (!e || key < 0 || static_cast<size_t>(key) >= e->keys.size()) {
        return 0;
    }
    return e->keys[static_cast<size_t>(key)].t;
}

void IParamBlock2::RemoveKeys(ParamID id, int tabIndex) {
    Entry* e = entry(IDtoIndex(id), tabIndex);
    if (e && !e->keys.empty()) {
        Interval ignored = FOREVER;
        e->n = evalKeys(e->keys, host::currentTime(), ignored, host::pbKind(GetParameterType(id)));
        e->keys.clear();
        changed(id, tabIndex);
    }
}

void IParamBlock2::ResetAll(BOOL updateUI, BOOL callSetHandlers) {
    for (int s = NumRefs(); s-- > 0;) {
        if (GetReference(s)) {
            ReplaceReference(s, nullptr);
        }
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        auto& entries = slots_[i].entries;
        if (is_tab(pd.type)) {
            entries.clear();
            entries.resize(static_cast<size_t>(std::max(0, pd.tab_size)));
        }
        for (Entry& e : entries) {
            e.ref = nullptr;
            setDefault(static_cast<int>(i), e);
        }
    }
    refMapDirty_ = true;
    if (callSetHandlers) {
        CallSets();
    }
    lastNotifyID_ = -1;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (updateUI) {
        InvalidateUI();
    }
}

void IParamBlock2::Reset(ParamID id, int tabIndex, BOOL updateUI, BOOL callSetHandlers) {
    const int index = IDtoIndex(id);
    if (index < 0) {
        return;
    }
    auto& entries = slots_[static_cast<size_t>(index)].entries;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (tabIndex >= 0 && i != tabIndex) {
            continue;
        }
        if (entries[static_cast<size_t>(i)].ref) {
            storeRef(index, i, nullptr);
        }
        setDefault(index, entries[static_cast<size_t>(i)]);
        if (callSetHandlers) {
            callSet(*desc_->paramdefs[static_cast<size_t>(index)], index, i, 0);
        }
    }
    lastNotifyID_ = id;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (updateUI) {
        InvalidateUI(id, tabIndex);
    }
}

void IParamBlock2::CallSets() {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (!pd.accessor) {
            continue;
        }
        for (size_t j = 0; j < slots_[i].entries.size(); ++j) {
            callSet(pd, static_cast<int>(i), static_cast<int>(j), 0);
        }
    }
}

void IParamBlock2::GetValidity(TimeValue t, Interval& valid) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const PbKind k = host::pbKind(desc_->paramdefs[i]->type);
        for (const Entry& e : slots_[i].entries) {
            if (!e.keys.empty()) {
                evalKeys(e.keys, t, valid, k);
            }
        }
    }
}

void IParamBlock2::InvalidateUI(ParamID id, int tabIndex) {
    for (auto& [mapId, map] : maps_) {
        if (map) {
            map->Invalidate(id, tabIndex);
        }
    }
}

IParamMap2* IParamBlock2::GetMap(MapID map_id) {
    for (auto& [id, map] : maps_) {
        if (id == map_id) {
            return map;
        }
    }
    return nullptr;
}

void IParamBlock2::SetMap(IParamMap2* map, MapID map_id) {
    for (auto& e : maps_) {
        if (e.first == map_id) {
            e.second = map;
            return;
        }
    }
    maps_.emplace_back(map_id, map);
}

// ---- Clone, assign ----------------------------------------------------------------------------

void IParamBlock2::Assign(IParamBlock2* other) {
    if (!other || other->desc_ != desc_ || other == this) {
        return;
    }
    for (int s = NumRefs(); s-- > 0;) {
        if (GetReference(s)) {
            ReplaceReference(s, nullptr);
        }
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        auto& dst = slots_[i].entries;
        const auto& src = other->slots_[i].entries;
        dst.clear();
        dst.resize(src.size());
        for (size_t j = 0; j < src.size(); ++j) {
            dst[j].n = src[j].n;
            dst[j].keys = src[j].keys;
            dst[j].str = src[j].str;
            if (src[j].m) {
                dst[j].m = std::make_unique<Matrix3>(*src[j].m);
            }
            if (!isRefParam(*desc_->paramdefs[i])) {
                dst[j].ref = src[j].ref;
            }
        }
    }
    refMapDirty_ = true;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!isRefParam(*desc_->paramdefs[i])) {
            continue;
        }
        for (size_t j = 0; j < slots_[i].entries.size(); ++j) {
            if (ReferenceTarget* r = other->slots_[i].entries[j].ref) {
                storeRef(static_cast<int>(i), static_cast<int>(j), r);
            }
        }
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
    auto* pb = new IParamBlock2(desc_, nullptr);
    remap.AddEntry(this, pb);
    for (size_t i = 0; i < slots_.size(); ++i) {
        auto& dst = pb->slots_[i].entries;
        const auto& src = slots_[i].entries;
        dst.clear();
        dst.resize(src.size());
        for (size_t j = 0; j < src.size(); ++j) {
            dst[j].n = src[j].n;
            dst[j].keys = src[j].keys;
            dst[j].str = src[j].str;
            if (src[j].m) {
                dst[j].m = std::make_unique<Matrix3>(*src[j].m);
            }
            if (!isRefParam(*desc_->paramdefs[i])) {
                dst[j].ref = src[j].ref;
            }
        }
    }
    pb->refMapDirty_ = true;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (!isRefParam(pd)) {
            continue;
        }
        for (size_t j = 0; j < slots_[i].entries.size(); ++j) {
            ReferenceTarget* r = slots_[i].entries[j].ref;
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

enum EntryKind : uint8_t { kNumConst = 0, kNumKeys = 1, kText = 2, kRef = 3, kMatrix = 4 };

constexpr size_t kNumBytes = 20;
constexpr size_t kKeyBytes = 24;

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

} // namespace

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
    for (size_t i = 0; i < slots_.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (pd.flags & P_TRANSIENT) {
            continue;
        }
        const PbKind k = host::pbKind(pd.type);
        const auto& entries = slots_[i].entries;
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
                if (e.keys.empty()) {
                    isave->WriteValue(static_cast<uint8_t>(kNumConst));
                    saveNum(isave, e.n);
                } else {
                    isave->WriteValue(static_cast<uint8_t>(kNumKeys));
                    isave->WriteValue(static_cast<int32_t>(e.keys.size()));
                    for (const Key& key : e.keys) {
                        isave->WriteValue(static_cast<int32_t>(key.t));
                        saveNum(isave, key.n);
                    }
                }
                break;
            case PbKind::String: {
                isave->WriteValue(static_cast<uint8_t>(kText));
                const std::string u = Nuvela::Win::wideToMultiByte(e.str.data(), e.str.size());
                isave->WriteValue(static_cast<uint32_t>(u.size()));
                ULONG n = 0;
                isave->Write(u.data(), static_cast<ULONG>(u.size()), &n);
                break;
            }
            case PbKind::Ref:
                isave->WriteValue(static_cast<uint8_t>(kRef));
                isave->WriteValue(static_cast<int32_t>(e.ref ? isave->GetRefID(e.ref) : -1));
                break;
            case PbKind::Matrix: {
                isave->WriteValue(static_cast<uint8_t>(kMatrix));
                const Matrix3 m = e.m ? *e.m : Matrix3();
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

IOResult IParamBlock2::Load(ILoad* iload) {
    auto* reader = dynamic_cast<host::ChunkReader*>(iload);
    auto fail = [&](const std::wstring& message) {
        if (reader) {
            reader->fail(L"parameter block \"" + desc_->int_name + L"\": " + message);
        }
        return IO_ERROR;
    };
    auto remaining = [&]() -> size_t { return reader ? reader->remaining() : SIZE_MAX; };
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        const USHORT cid = iload->CurChunkID();
        if (cid == kPbHeaderChunk) {
            uint32_t sclass = 0, a = 0, b = 0;
            int16_t blockId = 0;
            int32_t version = 0;
            if (iload->ReadValue(sclass) != IO_OK || iload->ReadValue(a) != IO_OK || iload->ReadValue(b) != IO_OK ||
                iload->ReadValue(blockId) != IO_OK || iload->ReadValue(version) != IO_OK) {
                return IO_ERROR;
            }
            if (blockId != desc_->ID) {
                return fail(L"saved block id " + std::to_wstring(blockId) + L" differs from " + std::to_wstring(desc_->ID));
            }
            if (desc_->cd && (desc_->cd->ClassID() != Class_ID(a, b) || desc_->cd->SuperClassID() != sclass)) {
                return fail(L"saved for another class");
            }
        } else if (cid == kPbParamChunk) {
            int16_t id = 0;
            int32_t type = 0, count = 0;
            if (iload->ReadValue(id) != IO_OK || iload->ReadValue(type) != IO_OK || iload->ReadValue(count) != IO_OK) {
                return IO_ERROR;
            }
            const int index = IDtoIndex(id);
            if (index < 0 || desc_->paramdefs[static_cast<size_t>(index)]->type != type) {
                // A parameter this build does not have (or no longer has with that type).
                if (iload->CloseChunk() != IO_OK) {
                    return IO_ERROR;
                }
                continue;
            }
            const ParamDef& pd = *desc_->paramdefs[static_cast<size_t>(index)];
            const PbKind k = host::pbKind(pd.type);
            if (count < 0 || (!is_tab(pd.type) && count != 1) || static_cast<size_t>(count) > remaining() / 5) {
                return fail(L"parameter " + std::to_wstring(id) + L" has a bad count " + std::to_wstring(count));
            }
            auto& entries = slots_[static_cast<size_t>(index)].entries;
            for (int j = static_cast<int>(entries.size()) - 1; j >= 0; --j) {
                if (entries[static_cast<size_t>(j)].ref) {
                    storeRef(index, j, nullptr);
                }
            }
            entries.clear();
            entries.resize(static_cast<size_t>(count));
            refMapDirty_ = true;
            for (int j = 0; j < count; ++j) {
                Entry& e = entries[static_cast<size_t>(j)];
                setDefault(index, e);
                uint8_t kind = 0;
                if (iload->ReadValue(kind) != IO_OK) {
                    return IO_ERROR;
                }
                const bool numeric = k == PbKind::Float || k == PbKind::Int || k == PbKind::Point3 || k == PbKind::Point4;
                if (numeric && kind == kNumConst) {
                    if (readNumFrom(iload, e.n) != IO_OK) {
                        return IO_ERROR;
                    }
                } else if (numeric && kind == kNumKeys) {
                    int32_t nkeys = 0;
                    if (iload->ReadValue(nkeys) != IO_OK) {
                        return IO_ERROR;
                    }
                    if (nkeys < 1 || static_cast<size_t>(nkeys) > remaining() / kKeyBytes) {
                        return fail(L"parameter " + std::to_wstring(id) + L" has a bad key count " + std::to_wstring(nkeys));
                    }
                    e.keys.resize(static_cast<size_t>(nkeys));
                    for (Key& key : e.keys) {
                        int32_t t = 0;
                        if (iload->ReadValue(t) != IO_OK || readNumFrom(iload, key.n) != IO_OK) {
                            return IO_ERROR;
                        }
                        key.t = t;
                    }
                    for (size_t q = 1; q < e.keys.size(); ++q) {
                        if (e.keys[q].t <= e.keys[q - 1].t) {
                            return fail(L"parameter " + std::to_wstring(id) + L" has keys out of order");
                        }
                    }
                } else if (k == PbKind::String && kind == kText) {
                    uint32_t len = 0;
                    if (iload->ReadValue(len) != IO_OK) {
                        return IO_ERROR;
                    }
                    if (len > remaining()) {
                        return fail(L"parameter " + std::to_wstring(id) + L" has a text longer than its chunk");
                    }
                    std::string u(len, '\0');
                    ULONG n = 0;
                    if (iload->Read(u.data(), len, &n) != IO_OK) {
                        return IO_ERROR;
                    }
                    e.str = Nuvela::Win::multiByteToWide(u.data(), u.size());
                } else if (k == PbKind::Ref && kind == kRef) {
                    int32_t refId = -1;
                    if (iload->ReadValue(refId) != IO_OK) {
                        return IO_ERROR;
                    }
                    if (refId >= 0) {
                        ReferenceTarget* r = iload->GetRefTarget(refId);
                        if (r && !refTypeAccepts(pd.type, r)) {
                            return fail(L"parameter " + std::to_wstring(id) + L" refers to an object of the wrong class");
                        }
                        if (r) {
                            storeRef(index, j, r);
                        }
                    }
                } else if (k == PbKind::Matrix && kind == kMatrix) {
                    Matrix3 m;
                    if (iload->ReadValue(m.m) != IO_OK || iload->ReadValue(m.flags) != IO_OK) {
                        return IO_ERROR;
                    }
                    e.m = std::make_unique<Matrix3>(m);
                } else {
                    return fail(L"parameter " + std::to_wstring(id) + L" has a value of the wrong kind");
                }
            }
        }
        if (iload->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    if (res != IO_END) {
        return IO_ERROR;
    }
    if (desc_->flags & P_CALLSETS_ON_LOAD) {
        iload->AddPostLoadFunction([this]() { CallSets(); });
    }
    return IO_OK;
}
