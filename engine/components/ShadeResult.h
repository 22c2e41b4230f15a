#pragma once
#include "math/BsdfComponents.h"
#include "math/WideRGB.h"

namespace Nuvela {

// What the shading of one hit produces; materials add to it, nobody clears it but its owner.
class ShadeResult {
public:
    // Shadow colour; its fourth lane holds 1 - alpha.
    WideRGB shadow;
    WideRGB emission;
    BsdfComponents indirect;
    BsdfComponents direct;

    // Everything zero (alpha 1).
    void clear() {
        shadow = WideRGB(0.0f, 0.0f, 0.0f, 0.0f);
        emission = WideRGB(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < BsdfComponents::COUNT; ++i) {
            indirect[i] = WideRGB(0.0f, 0.0f, 0.0f, 0.0f);
            direct[i] = WideRGB(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    float getAlpha() const { return 1.0f - shadow.a; }
    void setAlpha(float alpha) { shadow.a = 1.0f - alpha; }

    ShadeResult& operator+=(const ShadeResult& o) {
        shadow += o.shadow;
        emission += o.emission;
        indirect += o.indirect;
        direct += o.direct;
        return *this;
    }
    ShadeResult& operator*=(float s) {
        shadow *= s;
        emission *= s;
        indirect *= s;
        direct *= s;
        return *this;
    }
    // this += o x weight, every field and lane.
    void addScaled(const ShadeResult& o, float weight) {
        shadow += o.shadow * weight;
        emission += o.emission * weight;
        indirect += o.indirect * weight;
        direct += o.direct * weight;
    }
};

} // namespace Nuvela
