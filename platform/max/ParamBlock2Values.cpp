// Parameter values: typed reads and writes, keys, resets and validity.
#include "ParamBlock2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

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

// The entry is looked up before the descriptor is touched, so a failed lookup does not index
// paramdefs. In that case e and pd are null, and callers must test the result first. The entry
// pointer goes stale once the table is resized.
inline IParamBlock2::ValueRef IParamBlock2::valueRef(ParamID id, int tabIndex) {
    const int index = IDtoIndex(id);
    Entry* e = entry(index, tabIndex);
    if (!e) {
        return {nullptr, index, nullptr, PbKind::None};
    }
    const ParamDef* pd = desc_->paramdefs[static_cast<size_t>(index)].get();
    return {e, index, pd, host::pbKind(pd->type)};
}

// Needs a found entry. A keyed entry is evaluated at t and hands valid on to evalKeys; a constant
// one returns its stored number and leaves valid alone.
inline IParamBlock2::Num IParamBlock2::numAt(const ValueRef& v, TimeValue t, Interval& valid) {
    return v.e->keyed() ? evalKeys(v.e->keys(), t, valid, v.kind) : v.e->n;
}

namespace {

// A float or int parameter's stored number n read as T: in the stored kind (through the
// accessor when there is one), then converted.
template <class T>
BOOL numberAs(const ParamDef& pd, PbKind k, const IParamBlock2::Num& n, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
              Interval& valid, T& v) {
    if (k != PbKind::Float && k != PbKind::Int) {
        return FALSE;
    }
    PB2Value pv;
    if (k == PbKind::Float) {
        pv.f = n.v[0];
    } else {
        pv.i = n.i;
    }
    // The accessor works in the stored kind and may replace the value or change valid. Conversion
    // follows, so an Int parameter holding 3 whose accessor answers 4 reads as 4.0 through the
    // float overload.
    if (pd.accessor) {
        pd.accessor->Get(pv, owner, id, tabIndex, t, valid);
    }
    // A float read as int goes through floatToInt rather than a plain cast, the same helper that
    // the writing side uses.
    if constexpr (std::is_same_v<T, int>) {
        v = k == PbKind::Float ? floatToInt(pv.f) : pv.i;
    } else {
        v = k == PbKind::Float ? static_cast<T>(pv.f) : static_cast<T>(pv.i);
    }
    return TRUE;
}

} // namespace

// The keys are evaluated while the arguments are built, so valid already reflects them when the
// accessor inside numberAs sees it.
template <class T>
BOOL IParamBlock2::getNumber(ParamID id, TimeValue t, T& v, Interval& valid, int tabIndex) {
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.e) {
        return FALSE;
    }
    return numberAs(*r.pd, r.kind, numAt(r, t, valid), owner_, id, tabIndex, t, valid, v);
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex) { return getNumber(id, t, v, valid, tabIndex); }

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex) { return getNumber(id, t, v, valid, tabIndex); }

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex) {
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.e) {
        return FALSE;
    }
    const Num n = numAt(r, t, valid);
    const ParamDef& pd = *r.pd;
    const PbKind k = r.kind;
    // Both point kinds are served here, and the Point3, Color and AColor overloads all come
    // through this one.
    if (k != PbKind::Point3 && k != PbKind::Point4) {
        return FALSE;
    }
    // A three-part value gets 1.0 as its fourth number: a stored (0.2, 0.4, 0.6) reads as (0.2,
    // 0.4, 0.6, 1.0).
    v = Point4(n.v[0], n.v[1], n.v[2], k == PbKind::Point4 ? n.v[3] : 1.0f);
    if (pd.accessor) {
        PB2Value pv;
        // A Point3 accessor needs a Point3 to point at, so the first three numbers are copied out.
        // The result is read back through pv, because the accessor may write through the pointer
        // or substitute its own; a null pointer leaves v as computed.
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

namespace {

// A point or colour parameter read as Point4, then narrowed to T by make.
template <class T, class Make>
BOOL vectorAs(IParamBlock2& pb, ParamID id, TimeValue t, T& v, Interval& valid, int tabIndex, Make make) {
    // The temporary keeps the caller's v untouched when the read fails.
    Point4 p;
    if (!pb.GetValue(id, t, p, valid, tabIndex)) {
        return FALSE;
    }
    v = make(p);
    return TRUE;
}

} // namespace

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex) {
    return vectorAs(*this, id, t, v, valid, tabIndex, [](const Point4& p) { return Point3(p.x, p.y, p.z); });
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex) {
    return vectorAs(*this, id, t, v, valid, tabIndex, [](const Point4& p) { return Color(p.x, p.y, p.z); });
}

// Alpha comes from the fourth number, so a parameter stored with three parts yields an alpha of
// 1.0 unless it is read as a four-part kind.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex) {
    return vectorAs(*this, id, t, v, valid, tabIndex, [](const Point4& p) { return AColor(p.x, p.y, p.z, p.w); });
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex) {
    const ValueRef r = valueRef(id, tabIndex);
    // r.e and r.pd are dereferenced right after this test, so is() has to be false for an entry
    // that was not found.
    if (!r.is(PbKind::String)) {
        return FALSE;
    }
    const ParamDef& pd = *r.pd;
    // The caller gets the entry's own buffer rather than a copy. It must not be kept across a
    // change to this string or to the table. An accessor may put a different pointer in its place.
    v = r.e->str().c_str();
    if (pd.accessor) {
        PB2Value pv;
        pv.s = v;
        pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
        v = pv.s;
    }
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Matrix3& v, Interval& valid, int tabIndex) {
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.is(PbKind::Matrix)) {
        return FALSE;
    }
    // An entry with no matrix stored reads as a default-constructed Matrix3. Time and valid play
    // no part.
    v = r.e->matrix() ? *r.e->matrix() : Matrix3();
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex) {
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.is(PbKind::Ref)) {
        return FALSE;
    }
    const ParamDef& pd = *r.pd;
    v = r.e->ref;
    // An accessor can answer with another target for this read alone; the stored reference stays
    // as it is.
    if (pd.accessor) {
        PB2Value pv;
        pv.r = v;
        pd.accessor->Get(pv, owner_, id, tabIndex, t, valid);
        v = pv.r;
    }
    return TRUE;
}

// bm is cleared before the delete so that the destructor of the holder cannot reach the Bitmap,
// which other holders made by copyBitmapValue may share.
void IParamBlock2::BitmapValueDelete::operator()(PBBitmap* p) const {
    if (p) {
        p->bm = nullptr;
        delete p;
    }
}

// Builds a new holder from the bitmap info but shares the Bitmap pointer with the source. Null in
// gives null out.
IParamBlock2::BitmapValue IParamBlock2::copyBitmapValue(const PBBitmap* from) {
    if (!from) {
        return nullptr;
    }
    BitmapValue v(new PBBitmap(from->bi));
    v->bm = from->bm;
    return v;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex) {
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.is(PbKind::Bitmap)) {
        return FALSE;
    }
    // This is the entry's own holder, so the caller must neither delete it nor keep it past the
    // next write to the parameter.
    v = r.e->bitmap();
    return TRUE;
}

namespace {

// The value at t (entry tabIndex), or init when the parameter has none of that type.
template <class T>
T valueAt(IParamBlock2& pb, ParamID id, TimeValue t, int tabIndex, T init) {
    // init serves as both the default and the result: the GetValue overloads assign it only on
    // success. The type of init picks the overload, and the interval is thrown away.
    Interval iv = FOREVER;
    pb.GetValue(id, t, init, iv, tabIndex);
    return init;
}

} // namespace

// A missing parameter and a stored 0 look alike here; callers who need to tell them apart should
// use GetValue and its result.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) { return valueAt(*this, id, t, tabIndex, 0.0f); }

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) { return valueAt(*this, id, t, tabIndex, 0); }

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
    return valueAt(*this, id, t, tabIndex, Point3());
}

Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tabIndex) {
    return valueAt(*this, id, t, tabIndex, Point4());
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) { return valueAt(*this, id, t, tabIndex, Color()); }

AColor IParamBlock2::GetAColor(ParamID id, TimeValue t, int tabIndex) {
    return valueAt(*this, id, t, tabIndex, AColor());
}

const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    return valueAt(*this, id, t, tabIndex, static_cast<const MCHAR*>(nullptr));
}

Matrix3 IParamBlock2::GetMatrix3(ParamID id, TimeValue t, int tabIndex) {
    return valueAt(*this, id, t, tabIndex, Matrix3());
}

ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) {
    return valueAt(*this, id, t, tabIndex, static_cast<ReferenceTarget*>(nullptr));
}

// Null covers an empty entry, a failed lookup and a target of another class alike.
Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) { return dynamic_cast<Texmap*>(GetReferenceTarget(id, t, tabIndex)); }
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tabIndex) { return dynamic_cast<Mtl*>(GetReferenceTarget(id, t, tabIndex)); }
INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) { return dynamic_cast<INode*>(GetReferenceTarget(id, t, tabIndex)); }

// v is passed by reference and the validator may alter it, so callers go on with v as it comes
// back and not with what they passed in.
bool IParamBlock2::runValidator(const ParamDef& pd, PB2Value& v, int tabIndex) {
    return !pd.validator || pd.validator->Validate(v, owner_, pd.ID, tabIndex);
}

// kind: storage kind of the source value in n.
BOOL IParamBlock2::writeNum(ParamID id, TimeValue t, const Num& src, int tabIndex, int kind) {
    // The steps run in a fixed order: convert to the stored kind, validate, store, let the
    // accessor respond, then notify. A refusal in the first two leaves the entry unchanged.
    host::SceneEdit edit;
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.e) {
        return FALSE;
    }
    Entry* e = r.e;
    const int index = r.index;
    const ParamDef& pd = *r.pd;
    const PbKind k = r.kind;
    const PbKind from = static_cast<PbKind>(kind);
    Num n = src;
    // Float and Int convert into each other, and so do Point3 and Point4. Any other mix, such as a
    // float written to a point parameter, is refused.
    if (k == PbKind::Float && from == PbKind::Int) {
        n.v[0] = static_cast<float>(src.i);
    } else if (k == PbKind::Int && from == PbKind::Float) {
        n.i = floatToInt(src.v[0], true);
    } else if ((k == PbKind::Point3 || k == PbKind::Point4) && (from == PbKind::Point3 || from == PbKind::Point4)) {
        if (k == PbKind::Point4 && from == PbKind::Point3) {
            n.v[3] = 1.0f;
        }
        // A three-part value (a colour without alpha) keeps no fourth number: a colour with alpha
        // written to it (a swatch's) stores what a point would.
        if (k == PbKind::Point3) {
            n.v[3] = 0.0f;
        }
    } else if (k != from) {
        return FALSE;
    }
    // An Int entry keeps a float copy of its value in v[0], which has to follow n.i after a
    // conversion from float.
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
        // The validator may have adjusted the value, for example by clamping it, so the number to
        // store is taken back from pv.
        n = pb2ToNum(pv, k);
    }
    // While animating, an animatable parameter gets the value at time t in its keys, and
    // setAnimated is also handed the constant held so far.
    if (Animating() && (pd.flags & P_ANIMATABLE)) {
        e->keysToSet().setAnimated(t, n, e->n);
    } else if (e->keyed()) {
        Interval ignored = FOREVER;
        // Outside animation a keyed parameter keeps the shape of its curve, and all keys move by
        // the same amount. With keys 10 and 20, a value of 15 at t and a new value of 18, they
        // become 13 and 23. The current value is taken before the loop because moving keys would
        // change it.
        const Num cur = evalKeys(e->keys(), t, ignored, k);
        e->keysToSet().eachValue([&](Num& key) {
            if (k == PbKind::Int) {
                key.i += n.i - cur.i;
                key.v[0] = static_cast<float>(key.i);
            } else {
                for (int c = 0; c < components(k); ++c) {
                    key.v[c] += n.v[c] - cur.v[c];
                }
            }
        });
    } else {
        e->n = n;
    }
    // The accessor runs before dependents are told, so they see the value as the accessor left it.
    callSet(pd, index, tabIndex, t);
    changed(id, tabIndex);
    return TRUE;
}

void IParamBlock2::callSet(const ParamDef& pd, int index, int tabIndex, TimeValue t) {
    if (!pd.accessor) {
        return;
    }
    // Hands the stored value to the accessor and takes back what it changed. Write-backs go
    // straight to the entry or through storeRef, so they pass no validator and do not call the
    // accessor again.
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
        // A keyed entry shows the accessor its value at t, not the constant kept beside the keys.
        cur = e->keyed() ? evalKeys(e->keys(), t, ignored, k) : e->n;
        numToPB2(cur, k, pv, p3, p4);
        break;
    }
    case PbKind::String:
        pv.s = e->str().c_str();
        break;
    case PbKind::Ref:
        pv.r = e->ref;
        break;
    case PbKind::Matrix:
        // This points at the stored matrix itself, so edits by the accessor land directly and the
        // second switch has nothing to copy back.
        pv.m = &e->matrixToSet();
        break;
    // Other kinds, Bitmap among them, return here without the accessor being called.
    default:
        return;
    }
    // Taken before Set runs, so the outcome is compared with what the accessor was given and not
    // with what the table holds afterwards.
    const MSTR before = k == PbKind::String ? e->str() : MSTR();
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
        // Only a constant entry takes the accessor's number. For a keyed one the change is
        // dropped, since a single number cannot stand for the curve.
        if (!sameNum(after, cur) && !e->keyed()) {
            e->n = after;
        }
        break;
    }
    case PbKind::String:
        if (pv.s && before != pv.s) {
            e->setStr(pv.s);
        }
        break;
    case PbKind::Ref:
        // A target of the wrong type is ignored and the stored reference stays.
        if (pv.r != beforeRef && refTypeAccepts(pd.type, pv.r)) {
            storeRef(index, tabIndex, pv.r);
        }
        break;
    default:
        break;
    }
}

void IParamBlock2::changed(ParamID id, int tabIndex) {
    // The ID is recorded before the message goes out, so a dependent can look up which parameter
    // changed while handling it. Table operations pass -1 as tabIndex because no single entry is
    // meant.
    lastNotifyID_ = id;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    InvalidateUI(id, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    Num n;
    // Both forms are filled in. writeNum derives the integer anew from v[0] if the parameter turns
    // out to be an Int.
    n.v[0] = v;
    n.i = floatToInt(v);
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
    // Travels as three numbers, so writing a Color to a four-part parameter sets the fourth to 1.0
    // and replaces any earlier alpha.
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
    // On a three-part parameter the alpha is dropped: (0.1, 0.2, 0.3, 0.5) is stored with 0 as its
    // fourth number.
    return SetValue(id, t, Point4(v.r, v.g, v.b, v.a), tabIndex);
}

template <class Prepare, class Commit>
BOOL IParamBlock2::setOfKind(ParamID id, TimeValue t, int tabIndex, PbKind kind, Prepare&& prepare, Commit&& commit) {
    // prepare puts the new value in pv, the validator may refuse or change it, and only then does
    // commit write the entry. These kinds store no keys here; t is merely passed on to the
    // accessor.
    host::SceneEdit edit;
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.is(kind)) {
        return FALSE;
    }
    const ParamDef& pd = *r.pd;
    PB2Value pv;
    prepare(pv);
    if (pd.validator && !runValidator(pd, pv, tabIndex)) {
        return FALSE;
    }
    commit(*r.e, pv);
    callSet(pd, r.index, tabIndex, t);
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex) {
    // The copy keeps the text alive through the whole call. v may be a pointer that GetStr
    // returned from this very entry, whose buffer setStr is about to replace. Null is stored as an
    // empty string.
    const MSTR value = v ? v : L"";
    return setOfKind(
        id, t, tabIndex, PbKind::String, [&](PB2Value& pv) { pv.s = value.c_str(); },
        [](Entry& e, const PB2Value& pv) { e.setStr(pv.s ? pv.s : L""); });
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, PBBitmap* v, int tabIndex) {
    // The copy is made up front and moved into the entry on commit. If the validator refuses, it
    // is released when this function returns, and the caller keeps its own holder in both cases.
    BitmapValue value = copyBitmapValue(v);
    return setOfKind(
        id, t, tabIndex, PbKind::Bitmap, [&](PB2Value& pv) { pv.bm = value.get(); },
        [&](Entry& e, const PB2Value&) { e.setBitmap(std::move(value)); });
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Matrix3& v, int tabIndex) {
    // The validator works on this local, so what it changes through the pointer is what commit
    // stores, and the caller's matrix stays as it was.
    Matrix3 m = v;
    return setOfKind(
        id, t, tabIndex, PbKind::Matrix, [&](PB2Value& pv) { pv.m = &m; },
        [&](Entry& e, const PB2Value&) { e.matrixToSet() = m; });
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    host::SceneEdit edit;
    const ValueRef r = valueRef(id, tabIndex);
    if (!r.is(PbKind::Ref) || !refTypeAccepts(r.pd->type, v)) {
        return FALSE;
    }
    const int index = r.index;
    const ParamDef& pd = *r.pd;
    if (pd.validator) {
        PB2Value pv;
        pv.r = v;
        if (!runValidator(pd, pv, tabIndex)) {
            return FALSE;
        }
        v = pv.r;
        // The validator may have swapped in another target, so the type test has to be repeated on
        // the one that will be stored.
        if (!refTypeAccepts(pd.type, v)) {
            return FALSE;
        }
    }
    // Unlike the other kinds, storing can fail here; the accessor and the dependents then hear
    // nothing.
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
    // A parameter not counted as a reference has no slot, so its pointer is kept directly in the
    // entry.
    if (!isRefParam(pd)) {
        e->ref = v;
        return TRUE;
    }
    // The slot must match the present table, so code that changes a table's size has to mark the
    // map dirty before coming here. With an outdated map the target could land in another entry.
    const int slot = refSlot(index, tabIndex);
    return ReplaceReference(slot, v) == REF_SUCCEED;
}

// ---- Keys, reset, validity --------------------------------------------------------------------

int IParamBlock2::NumKeys(ParamID id, int tabIndex) {
    Entry* e = entry(IDtoIndex(id), tabIndex);
    // An unknown parameter, a missing entry and a constant value all count as zero keys.
    return e && e->keyed() ? static_cast<int>(e->keys().size()) : 0;
}

TimeValue IParamBlock2::GetKeyTime(ParamID id, int key, int tabIndex) {
    Entry* e = entry(IDtoIndex(id), tabIndex);
    if (!e || !e->keyed() || key < 0 || static_cast<size_t>(key) >= e->keys().size()) {
        // Zero is also a possible key time, so check the index against NumKeys first.
        return 0;
    }
    return e->keys().time(static_cast<size_t>(key));
}

void IParamBlock2::RemoveKeys(ParamID id, int tabIndex) {
    host::SceneEdit edit;
    Entry* e = entry(IDtoIndex(id), tabIndex);
    if (e && e->keyed()) {
        Interval ignored = FOREVER;
        // The value at the current time becomes the constant, and it must be read before the keys
        // go. A curve that reads 15 now leaves 15 behind.
        e->n = evalKeys(e->keys(), host::currentTime(), ignored, host::pbKind(GetParameterType(id)));
        e->clearKeys();
        changed(id, tabIndex);
    }
}

void IParamBlock2::ResetAll(BOOL updateUI, BOOL callSetHandlers) {
    host::SceneEdit edit;
    // References are released while slots and tables still agree. Clearing the tables first would
    // drop the entries without going through ReplaceReference.
    for (int s = NumRefs(); s-- > 0;) {
        if (GetReference(s)) {
            ReplaceReference(s, nullptr);
        }
    }
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (std::vector<Entry>* tab = table(static_cast<int>(i))) {
            tab->clear();
            // Tables return to the size in their descriptor, whatever they had grown to; a
            // negative size counts as empty. Clearing first makes every entry a new one.
            tab->resize(static_cast<size_t>(std::max(0, pd.tab_size)));
        }
        for (Entry& e : entriesOf(static_cast<int>(i))) {
            e.ref = nullptr;
            setDefault(static_cast<int>(i), e);
        }
    }
    refMapDirty_ = true;
    if (callSetHandlers) {
        CallSets();
    }
    // No single parameter stands for a full reset, so dependents find -1. They are told in any
    // case; updateUI decides only about the maps.
    lastNotifyID_ = -1;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (updateUI) {
        InvalidateUI();
    }
}

void IParamBlock2::Reset(ParamID id, int tabIndex, BOOL updateUI, BOOL callSetHandlers) {
    host::SceneEdit edit;
    const int index = IDtoIndex(id);
    if (index < 0) {
        return;
    }
    const std::span<Entry> entries = entriesOf(index);
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        // A negative tabIndex resets every entry, any other value just that one.
        if (tabIndex >= 0 && i != tabIndex) {
            continue;
        }
        // The old target is released through its slot before the default is put in place.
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
    host::SceneEdit edit;
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const ParamDef& pd = *desc_->paramdefs[i];
        if (!pd.accessor) {
            continue;
        }
        // The size is read again on each pass, because an accessor called from callSet may resize
        // the table.
        for (size_t j = 0; j < entriesOf(static_cast<int>(i)).size(); ++j) {
            callSet(pd, static_cast<int>(i), static_cast<int>(j), 0);
        }
    }
}

void IParamBlock2::GetValidity(TimeValue t, Interval& valid) {
    for (size_t i = 0; i < desc_->paramdefs.size(); ++i) {
        const PbKind k = host::pbKind(desc_->paramdefs[i]->type);
        // Only keyed entries can restrict the interval. evalKeys is called for its effect on valid
        // and its result is discarded; accessors are not consulted.
        for (const Entry& e : entriesOf(static_cast<int>(i))) {
            if (e.keyed()) {
                evalKeys(e.keys(), t, valid, k);
            }
        }
    }
}

void IParamBlock2::InvalidateUI(ParamID id, int tabIndex) {
    for (auto& [mapId, map] : maps_) {
        // SetMap can leave a null map under an ID, so such pairs are skipped.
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
    // Each ID keeps one pair: setting it again replaces the pointer, and setting null leaves the
    // pair in place, so GetMap then returns null for it.
    for (auto& e : maps_) {
        if (e.first == map_id) {
            e.second = map;
            return;
        }
    }
    maps_.emplace_back(map_id, map);
}
