#pragma once
// BsdfComponents: the result of every BSDF evaluation, four WideRGB parts of the scattered
// light in this order: diffuse, translucency, reflect, refract.
#include "api/Export.h"
#include "math/WideRGB.h"
#include "math/MemberAt.h"

namespace Nuvela {

struct BsdfComponents {
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;

    // Number of parts, and of names including the fifth, "opacity", that has no member.
    static constexpr int COUNT = 4;
    static constexpr int NAME_COUNT = 5;
    // "diffuse", "translucency", "reflect", "refract", "opacity" (files and passes).
    static constexpr const wchar_t* NAMES[NAME_COUNT] = {L"diffuse", L"translucency", L"reflect", L"refract",
                                                         L"opacity"};

    // Parts by index 0..3 in the order above.
    WideRGB& operator[](int i) { return memberAt<WideRGB>(*this, i); }
    const WideRGB& operator[](int i) const { return memberAt<WideRGB>(*this, i); }

    // Sum of the four parts.
    WideRGB total() const { return (diffuse + translucency) + (reflect + refract); }

    BsdfComponents& operator+=(const BsdfComponents& o) {
        diffuse += o.diffuse;
        translucency += o.translucency;
        reflect += o.reflect;
        refract += o.refract;
        return *this;
    }
    BsdfComponents& operator*=(float s) {
        diffuse *= s;
        translucency *= s;
        reflect *= s;
        refract *= s;
        return *this;
    }
    BsdfComponents& operator*=(const WideRGB& s) {
        diffuse *= s;
        translucency *= s;
        reflect *= s;
        refract *= s;
        return *this;
    }
    BsdfComponents operator+(const BsdfComponents& o) const {
        BsdfComponents r = *this;
        return r += o;
    }
    BsdfComponents operator*(float s) const {
        BsdfComponents r = *this;
        return r *= s;
    }
    BsdfComponents operator*(const WideRGB& s) const {
        BsdfComponents r = *this;
        return r *= s;
    }

    NUVELA_API static const BsdfComponents BLACK;
};
static_assert(sizeof(BsdfComponents) == 4 * sizeof(WideRGB), "indexed as four consecutive parts");

inline constexpr BsdfComponents BsdfComponents::BLACK{WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK};

} // namespace Nuvela
