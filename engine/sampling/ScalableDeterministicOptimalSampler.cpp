/*
 * Gives each pixel of a region its own sampler, whose image positions are the Sobol points that
 * land inside that pixel. Construction derives one resolution exponent from the whole image and
 * seeds the pixel samplers in turn from a common generator. nextSample turns frame number and
 * pixel position into a Sobol index, and get1D and get2D read from it until the next call.
 */
#include "sampling/ScalableDeterministicOptimalSampler.h"

#include <algorithm>
#include <stdexcept>

#include "base/Exception.h"
#include "sampling/GeneratorFill.h"
#include "sampling/SampleDimensions.h"
#include "sampling/ScalableDeterministicPathtracingSampler.h"
#include "sampling/Sobol.h"

namespace Nuvela {

namespace {

// Start words of the two image axes; the pixel index is built from their top m bits.
constexpr std::uint32_t START_X = 0xAABBCCDDu;
constexpr std::uint32_t START_Y = 0xFEFEFFEEu;
// Upper clamp for the position inside a pixel, so that rounding cannot carry a sample into the
// next one.
constexpr float BELOW_ONE = 0.99999988f;

// XOR of the columns selected by the set bits of bits.
std::uint64_t applyColumns(const std::uint64_t* columns, std::uint64_t bits) {
    std::uint64_t result = 0;
    while (bits != 0) {
        result ^= columns[std::countr_zero(bits)];
        bits &= bits - 1;
    }
    return result;
}

} // namespace

ScalableDeterministicOptimalRandom::ScalableDeterministicOptimalRandom(std::uint32_t a, int resolutionBits,
                                                                       int pixelX, int pixelY)
    : random_(a), frame_(FIRST_FRAME), resolutionBits_(resolutionBits), sobolIndex_(0), pixelX_(pixelX), pixelY_(pixelY) {
    // The counter moves before use, so the first sample has frame FIRST_FRAME + 1.
    nextSample();
}

void ScalableDeterministicOptimalRandom::nextSample() {
    ++frame_;
    used_.clear();
    const int m = resolutionBits_;
    const std::uint64_t delta =
        applyColumns(SobolTables::VDC_MATRICES + (m - 1) * SobolTables::COLUMNS, frame_);
    // get2D starts its Sobol sums with the same START words, which flips the top m bits; flipping
    // them here too makes the scrambled point land in pixel (x, y). m must be at least 1, as
    // shifting a 32-bit word by 32 is undefined.
    const std::uint64_t px = (START_X >> (32 - m)) ^ std::uint32_t(pixelX_);
    const std::uint64_t py = (START_Y >> (32 - m)) ^ std::uint32_t(pixelY_);
    const std::uint64_t intervalMask = (std::uint64_t(1) << (2 * m)) - 1;
    const std::uint64_t b = (((px << m) | py) ^ delta) & intervalMask;
    // The frame fills the bits above 2m; the inverse matrix supplies the low bits that steer this
    // frame's point into interval b.
    sobolIndex_ = (std::uint64_t(frame_) << (2 * m)) ^
                  applyColumns(SobolTables::VDC_MATRICES_INV + (m - 1) * SobolTables::COLUMNS, b);
}

void ScalableDeterministicOptimalRandom::get1D(int dimension, int count, float* out) {
    // count is tested first, so an empty request does not use up the dimension.
    if (count > 0 && used_.claim(dimension)) {
        out[0] = floatFromBits(sobol(dimension, sobolIndex_, 0));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

void ScalableDeterministicOptimalRandom::get2D(int dimension, int count, Vector2* out) {
    if (count > 0 && used_.claim(dimension, 2)) {
        if (dimension == DIM_JITTER) {
            const float scale = static_cast<float>(std::uint32_t(1) << resolutionBits_);
            // Scaling by 2^m makes the whole part the pixel column, which the subtraction removes.
            const float x = floatFromBits(sobol(0, sobolIndex_, START_X)) * scale - static_cast<float>(pixelX_);
            const float y = floatFromBits(sobol(1, sobolIndex_, START_Y)) * scale - static_cast<float>(pixelY_);
            out[0] = Vector2(std::min(x, BELOW_ONE), std::min(y, BELOW_ONE));
        } else {
            out[0] = Vector2(floatFromBits(sobol(dimension, sobolIndex_, 0)),
                             floatFromBits(sobol(dimension + 1, sobolIndex_, 0)));
        }
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

int ScalableDeterministicOptimalSampler::resolutionBits(Pixel imageSize) {
    const std::int64_t width = std::max(imageSize.x, 0);
    const std::int64_t height = std::max(imageSize.y, 0);
    int m = 1;
    // For 1000 x 10 this loop stops at m = 5 because the height runs out, and the next one raises
    // m to 10.
    for (std::int64_t w = width, h = height; w != 0 && h != 0; w >>= 1, h >>= 1) ++m;
    // Pixel coordinates reach max(width, height) - 1; 2^m must exceed them on both axes.
    while ((std::int64_t(1) << m) < std::max(width, height)) ++m;
    // nextSample reads row m - 1 of the interval tables, so m has to stay within their rows.
    if (m > SobolTables::VDC_RESOLUTIONS)
        throw Exception("Image too large for the optimal sampler: lower the image size or choose another image sampler",
                        Exception::CODE_STOP, ErrorKind::Refusal);
    return m;
}

ScalableDeterministicOptimalSampler::ScalableDeterministicOptimalSampler(std::uint32_t seed, Pixel imageSize,
                                                                         Pixel regionStart, Pixel regionEnd)
    : random_(seed) {
    const int m = resolutionBits(imageSize);
    pixels_.build(
        imageSize, regionStart, regionEnd,
        [&](int x, int y) { return ScalableDeterministicOptimalRandom(random_.next(), m, x, y); },
        [&](std::size_t n) {
            // One draw per skipped pixel, as in the factory above, keeps the generator in step.
            for (std::size_t i = 0; i < n; ++i) random_.next();
        });
}

Abstract::PixelSampler* ScalableDeterministicOptimalSampler::createPixelSampler() {
    return new ScalableDeterministicPathtracingRandom(random_);
}

} // namespace Nuvela
