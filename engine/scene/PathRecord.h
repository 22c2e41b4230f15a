#pragma once
#include <cstdint>

#include "math/WideRGB.h"

namespace Nuvela {

namespace Abstract {
class Material;
}

// A participating medium along a path.
struct MediumEntry {
    // Attenuation exponent per unit length (zero or negative per channel).
    WideRGB attenuation;
    // Emission per unit length.
    WideRGB emission;
    // The material enclosing the medium; null for the default medium.
    const Abstract::Material* material;
    // Index of refraction for refraction and for the Fresnel term of reflections.
    float ior;
    float fresnelIor;

    // Zero attenuation and emission, no material, both indices 1.
    static MediumEntry vacuum();
    // Some r, g or b lane of attenuation or emission is not zero (NaN included).
    bool isActive() const {
        const __m128 zero = _mm_setzero_ps();
        const __m128 set = _mm_or_ps(_mm_cmpneq_ps(attenuation.m, zero), _mm_cmpneq_ps(emission.m, zero));
        return (_mm_movemask_ps(set) & 7) != 0;
    }
};

inline constexpr MediumEntry VACUUM_MEDIUM{WideRGB::BLACK, WideRGB::BLACK, nullptr, 1.0f, 1.0f};
// A copy of the constant: built field by field, its last 16 bytes would go through the stack.
inline MediumEntry MediumEntry::vacuum() { return VACUUM_MEDIUM; }

// The media a path is inside (oldest first) and the two media of the current surface.
struct PathRecord {
    static constexpr int STACK_CAPACITY = 2;
    static constexpr int FAR_SIDE = 0;
    static constexpr int NEAR_SIDE = 1;

    MediumEntry mediumStack[STACK_CAPACITY];
    std::int32_t mediumCount = 0;
    // The far-side medium (entered by crossing the surface), then the near-side medium.
    MediumEntry surfaceMedia[2];

    PathRecord() = default;
    // Copies the count, the valid stack entries and both surface media.
    PathRecord(const PathRecord& o) : mediumCount(o.mediumCount), surfaceMedia{o.surfaceMedia[0], o.surfaceMedia[1]} {
        for (int i = 0; i < mediumCount; ++i) mediumStack[i] = o.mediumStack[i];
    }
    PathRecord& operator=(const PathRecord& o) {
        mediumCount = o.mediumCount;
        for (int i = 0; i < mediumCount; ++i) mediumStack[i] = o.mediumStack[i];
        surfaceMedia[0] = o.surfaceMedia[0];
        surfaceMedia[1] = o.surfaceMedia[1];
        return *this;
    }

    // Empty stack, both surface media set to medium.
    static PathRecord uniform(const MediumEntry& medium) {
        PathRecord r;
        r.surfaceMedia[FAR_SIDE] = medium;
        r.surfaceMedia[NEAR_SIDE] = medium;
        return r;
    }
};

} // namespace Nuvela
