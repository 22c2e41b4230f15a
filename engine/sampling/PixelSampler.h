#pragma once
// The random numbers of a render: pixel samplers answer requests by dimension index and
// advance sample by sample; a random sampler owns the pixel samplers of an image.
#include "base/Object.h"
#include "math/Vector2.h"

namespace Nuvela::Abstract {

// Used by one thread at a time; nothing is locked.
class PixelSampler : public Polymorphic {
public:
    // Writes count values in [0, 1).
    virtual void get1D(int dimension, int count, float* out) = 0;
    // Writes count pairs in [0, 1)^2.
    virtual void get2D(int dimension, int count, Vector2* out) = 0;
    // Advances to the next sample of the pixel.
    virtual void nextSample() = 0;
};

class RandomSampler : public Polymorphic {
public:
    // The pixel sampler of pixel (x, y) of the full image, owned by the random sampler.
    virtual PixelSampler* getPixelSampler(int x, int y) = 0;
    // A new pixel sampler seeded from the random sampler's own generator, owned by the caller.
    // Not to be called on two threads at once.
    virtual PixelSampler* createPixelSampler() = 0;
};

} // namespace Nuvela::Abstract
