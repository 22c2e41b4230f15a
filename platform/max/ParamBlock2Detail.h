#pragma once
// Helpers shared by the parameter-block units: reference checks, keyed values and the
// conversions between stored numbers and PB2Value.
#include <climits>
#include <cmath>

#include "ParamBlock2.h"

namespace host::pbdetail {

// The int that a float stands for: truncated toward zero (or rounded to the nearest), held
// within the int range, 0 for NaN. A plain cast of a float beyond the range is undefined.
inline int floatToInt(double v, bool nearest = false) {
    if (std::isnan(v)) {
        return 0;
    }
    v = nearest ? std::round(v) : std::trunc(v);
    if (v >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (v <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

// Whether a target may be stored in a reference parameter of that type.
inline bool refTypeAccepts(ParamType2 type, ReferenceTarget* r) {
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

inline bool isRefParam(const ParamDef& pd) { return host::pbKind(pd.type) == PbKind::Ref && !(pd.flags & P_NO_REF); }

inline int components(PbKind k) { return k == PbKind::Point4 ? 4 : k == PbKind::Point3 ? 3 : 1; }

inline IParamBlock2::Num lerp(const IParamBlock2::Num& a, const IParamBlock2::Num& b, float u, PbKind k) {
    IParamBlock2::Num r;
    if (k == PbKind::Int) {
        r.i = floatToInt(a.i + (static_cast<double>(b.i) - a.i) * static_cast<double>(u), true);
        r.v[0] = static_cast<float>(r.i);
        return r;
    }
    for (int c = 0; c < 4; ++c) {
        r.v[c] = a.v[c] + (b.v[c] - a.v[c]) * u;
    }
    r.i = floatToInt(r.v[0]);
    return r;
}

inline bool sameNum(const IParamBlock2::Num& a, const IParamBlock2::Num& b) {
    return a.i == b.i && std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

// Value of a parameter's keys at t, each kind interpolated linearly (ints rounded).
inline IParamBlock2::Num evalKeys(const IParamBlock2::Keys& keys, TimeValue t, Interval& valid, PbKind k) {
    return keys.at(t, valid, [k](const IParamBlock2::Num& a, const IParamBlock2::Num& b, float u) { return lerp(a, b, u, k); });
}

inline void numToPB2(const IParamBlock2::Num& n, PbKind k, PB2Value& pv, Point3& p3, Point4& p4) {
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

inline IParamBlock2::Num pb2ToNum(const PB2Value& pv, PbKind k) {
    IParamBlock2::Num n;
    switch (k) {
    case PbKind::Float:
        n.v[0] = pv.f;
        n.i = floatToInt(pv.f);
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

} // namespace host::pbdetail
