#pragma once
// Hash-based Owen scrambling of base-2 sequences: a nested uniform scramble flips each digit of
// a value by a hash of the digits above it, so any aligned block of 2^m points of a (0, 2)
// sequence stays a (0, m, 2)-net, and every single point is uniform on its own.
#include <cstdint>


namespace Nuvela::OwenSobol {

inline std::uint32_t reverseBits(std::uint32_t x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    return (x >> 16) | (x << 16);
}

// A well-avalanching 32-bit integer hash.
inline std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x21F0AAADu;
    x ^= x >> 15;
    x *= 0x735A2D97u;
    x ^= x >> 15;
    return x;
}

inline std::uint32_t hash(std::uint32_t seed, std::uint32_t value) {
    return mix(seed ^ (value + 0x9E3779B9u + (seed << 6) + (seed >> 2)));
}

// On bit-reversed words: every operation changes bit b by a function of the bits below it
// only (products with even constants, a sum, a product with an odd one), so in the
// unreversed word each digit is flipped by a function of the more significant digits.
inline std::uint32_t permuteReversed(std::uint32_t x, std::uint32_t seed) {
    x ^= x * 0x3D20ADEAu;
    x += seed;
    x *= (seed >> 16) | 1u;
    x ^= x * 0x05526C56u;
    x ^= x * 0x53A22864u;
    return x;
}

// The nested uniform scramble of a 32-bit fraction (most significant digit first).
inline std::uint32_t scramble(std::uint32_t value, std::uint32_t seed) {
    return reverseBits(permuteReversed(reverseBits(value), seed));
}

// Point index of a dimension's sequence: the same scramble applied to the index shuffles the
// sequence, taking aligned blocks of indices to aligned blocks, so that each dimension's
// points come in its own order.
inline std::uint32_t shuffle(std::uint32_t index, std::uint32_t seed) { return scramble(index, seed); }

// Sobol dimension 0 (the van der Corput sequence) of index, scrambled: the bit-reversed
// index is the unscrambled value, so the scramble needs one reversal only.
inline std::uint32_t first(std::uint32_t index, std::uint32_t seed) {
    return reverseBits(permuteReversed(index, seed));
}

} // namespace Nuvela::OwenSobol
