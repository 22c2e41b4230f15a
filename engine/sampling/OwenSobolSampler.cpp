#include "sampling/OwenSobolSampler.h"

#include "sampling/OwenSobol.h"
#include "math/Simd.h"
#include "sampling/Sobol.h"

namespace Nuvela {

namespace {

// Repeats of an index counted up to 15 requests; the first REPEAT_SLOTS repeat slots (index
// and repeat) take Sobol dimension pairs from the fixed dimensions on, the stream the rest of the
// table; beyond, padded sequences keyed above the table's dimensions.
constexpr int MAX_REQUESTS = 15;
constexpr std::uint32_t REPEAT_SLOTS = 7 * OwenSobolRandom::COUNTED; // seven repeats of every index
constexpr std::uint32_t STREAM_SLOTS = (SobolTables::DIMENSIONS - OwenSobolRandom::FIXED_DIMENSIONS) / 2 - REPEAT_SLOTS;
constexpr std::uint32_t PADDED_REPEATS = SobolTables::DIMENSIONS;
constexpr std::uint32_t PADDED_STREAM = PADDED_REPEATS + (MAX_REQUESTS - 1) * OwenSobolRandom::COUNTED;

// Sobol dimension 1 of a 32-bit index, one table per index byte: four loads in place of a
// column per set bit. Filled from the generator matrices before main (they are constants).
struct SecondDimension {
    std::uint32_t bytes[4][256];
    SecondDimension() {
        for (int k = 0; k < 4; ++k)
            for (std::uint32_t b = 0; b < 256; ++b) bytes[k][b] = sobol(1, std::uint64_t(b) << (8 * k), 0);
    }
    std::uint32_t operator()(std::uint32_t i) const {
        return bytes[0][i & 0xFF] ^ bytes[1][(i >> 8) & 0xFF] ^ bytes[2][(i >> 16) & 0xFF] ^ bytes[3][i >> 24];
    }
};

const SecondDimension SECOND;

// Sobol dimension d (below the table's count) of index, scrambled by the pixel's hash of d.
std::uint32_t scrambled(std::uint32_t seed, std::uint32_t d, std::uint32_t index) {
    const std::uint32_t key = OwenSobol::hash(seed, d);
    if (d == 0) return OwenSobol::first(index, key);
    return OwenSobol::scramble(d == 1 ? SECOND(index) : sobol(static_cast<int>(d), index, 0), key);
}

// The padded two-dimensional sequence of one request: shuffle seed, then one per coordinate.
struct PaddedKeys {
    std::uint32_t order, x, y;
    PaddedKeys(std::uint32_t seed, std::uint32_t d) {
        const std::uint32_t key = OwenSobol::hash(seed ^ 0x68E31DA4u, d);
        order = key;
        x = OwenSobol::mix(key ^ 0xB5297A4Du);
        y = OwenSobol::mix(key ^ 0x1B56C4E9u);
    }
};

} // namespace

NUVELA_FORCEINLINE std::uint32_t OwenSobolRandom::sequenceDimension(int dimension, int span) {
    if (static_cast<unsigned>(dimension) < static_cast<unsigned>(COUNTED)) {
        std::uint8_t& byte = counts_[dimension >> 1];
        const int shift = 4 * (dimension & 1);
        const int n = (byte >> shift) & 0xF;
        if (n == 0) {
            // The first request: its own index's dimensions, unless a pair's second index is
            // taken or it lies past the fixed ones.
            if (span == 1 || dimension + 1 == COUNTED || requests(dimension + 1) == 0) {
                byte = static_cast<std::uint8_t>(byte | (1 << shift));
                if (span == 2 && dimension + 1 < COUNTED) counts_[(dimension + 1) >> 1] |= static_cast<std::uint8_t>(1 << (4 - shift));
                if (dimension <= FIXED_DIMENSIONS - span) return static_cast<std::uint32_t>(dimension);
            }
        } else if (n < MAX_REQUESTS) {
            // Repeat n of the index: its own pair of dimensions, the first repeats in the table.
            byte = static_cast<std::uint8_t>(byte + (1 << shift));
            const std::uint32_t slot = static_cast<std::uint32_t>((n - 1) * COUNTED + dimension);
            return slot < REPEAT_SLOTS ? FIXED_DIMENSIONS + 2 * slot : PADDED_REPEATS + slot;
        }
    }
    const std::uint32_t s = stream_++;
    return s < STREAM_SLOTS ? FIXED_DIMENSIONS + 2 * (REPEAT_SLOTS + s) : PADDED_STREAM + s;
}

void OwenSobolRandom::get1D(int dimension, int count, float* out) {
    if (count <= 0) return;
    const std::uint32_t d = sequenceDimension(dimension, 1);
    if (count == 1 && d < SobolTables::DIMENSIONS) {
        out[0] = floatFromBits(scrambled(seed_, d, sampleIndex_));
        return;
    }
    const PaddedKeys k(seed_, d);
    const std::uint32_t base = sampleIndex_ * static_cast<std::uint32_t>(count);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t index = OwenSobol::shuffle(base + static_cast<std::uint32_t>(i), k.order);
        out[i] = floatFromBits(OwenSobol::first(index, k.x));
    }
}

void OwenSobolRandom::get2D(int dimension, int count, Vector2* out) {
    if (count <= 0) return;
    const std::uint32_t d = sequenceDimension(dimension, 2);
    if (count == 1 && d + 1 < SobolTables::DIMENSIONS) {
        out[0] = Vector2(floatFromBits(scrambled(seed_, d, sampleIndex_)), floatFromBits(scrambled(seed_, d + 1, sampleIndex_)));
        return;
    }
    const PaddedKeys k(seed_, d);
    const std::uint32_t base = sampleIndex_ * static_cast<std::uint32_t>(count);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t index = OwenSobol::shuffle(base + static_cast<std::uint32_t>(i), k.order);
        out[i] = Vector2(floatFromBits(OwenSobol::first(index, k.x)), floatFromBits(OwenSobol::scramble(SECOND(index), k.y)));
    }
}

std::uint32_t OwenSobolSampler::pixelSeed(std::uint32_t key, int x, int y) {
    return OwenSobol::hash(OwenSobol::hash(key, static_cast<std::uint32_t>(x)), static_cast<std::uint32_t>(y));
}

OwenSobolSampler::OwenSobolSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart, Pixel regionEnd)
    : random_(seed) {
    const std::uint32_t key = random_.next();
    pixels_.build(
        imageSize, regionStart, regionEnd, [key](int x, int y) { return OwenSobolRandom(pixelSeed(key, x, y)); },
        [](std::size_t) {});
}

Abstract::PixelSampler* OwenSobolSampler::createPixelSampler() { return new OwenSobolRandom(OwenSobol::mix(random_.next())); }

} // namespace Nuvela
