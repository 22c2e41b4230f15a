#pragma once
// Small pseudo-random generators (value types, one per user, never shared between threads),
// the conversion of random words to floats, the render's seed and the inverse-CDF bin choice.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Nuvela {

namespace Abstract {
class Settings;
}

// A float in [0, 1) from the top 23 bits of a random word.
inline float floatFromBits(std::uint32_t word) {
    return std::bit_cast<float>((word >> 9) | 0x3F800000u) - 1.0f;
}

// The three-word mixing step of the lookup2 hash; the result is the final c.
constexpr std::uint32_t lookup2Mix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
    return c;
}

// xorshift128 (shifts 11, 19, 8), seeded through lookup2 mixing.
class MultiplyWithCarryRandom {
public:
    explicit MultiplyWithCarryRandom(std::uint32_t seed) { this->seed(seed); }

    // Restarts the sequence from a seed; the result depends on the seed only.
    void seed(std::uint32_t s) {
        x_ = lookup2Mix(s >> 16, s & 0xFFFFu, 0x9E3779B9u);
        y_ = lookup2Mix(s >> 8, 0, 0x12345678u);
        z_ = lookup2Mix(s, y_, s + 5643218u);
        w_ = lookup2Mix(0x87654321u, x_, z_);
        for (int i = 0; i < 20; ++i) next();
    }

    std::uint32_t next() {
        const std::uint32_t t = x_ ^ (x_ << 11);
        x_ = y_;
        y_ = z_;
        z_ = w_;
        w_ = w_ ^ (w_ >> 19) ^ t ^ (t >> 8);
        return w_;
    }

    // The output of the last call of next.
    std::uint32_t last() const { return w_; }

    friend bool operator==(const MultiplyWithCarryRandom&, const MultiplyWithCarryRandom&) = default;

private:
    std::uint32_t x_, y_, z_, w_;
};

// Multiplicative congruential generator modulo 2^32, multiplier 62089911.
class ShirleyRng {
public:
    static constexpr std::uint32_t MULTIPLIER = 62089911u;

    explicit ShirleyRng(std::uint32_t seed) : value_(seed ^ 0xC81D3A74u) {
        for (int i = 0; i < 20; ++i) value_ *= MULTIPLIER;
    }

    std::uint32_t next() {
        value_ *= MULTIPLIER;
        return value_;
    }

private:
    std::uint32_t value_;
};

// The TEA block cipher with N rounds used as a generator: each output is the first word of
// the encrypted state.
template <int N>
class TeaTemplate {
public:
    static constexpr std::uint32_t K0 = 0xA341316Cu, K1 = 0xC8013EA4u, K2 = 0xAD90777Du, K3 = 0x7E95761Eu;
    static constexpr std::uint32_t DELTA = 0x9E3779B9u;

    explicit TeaTemplate(std::uint32_t seed)
        : w0_(lookup2Mix(seed, 12345678u, 87654321u)), w1_(lookup2Mix(seed * 62089911u, seed, 0xABCDEFu)) {
        for (int i = 0; i < 10; ++i) next();
    }

    std::uint32_t next() {
        std::uint32_t sum = 0;
        for (int r = 0; r < N; ++r) {
            sum += DELTA;
            w0_ += ((w1_ << 4) + K0) ^ (w1_ + sum) ^ ((w1_ >> 5) + K1);
            w1_ += ((w0_ << 4) + K2) ^ (w0_ + sum) ^ ((w0_ >> 5) + K3);
        }
        return w0_;
    }

private:
    std::uint32_t w0_, w1_;
};

// The render's seed: random.seed, or a seed from the clock when that is 0.
std::uint32_t getRandomSeed(const Abstract::Settings& settings);

// Picks a bin of a non-decreasing cumulative table [first, last) (at least one entry) with u
// in [0, 1), and rewrites u as its position inside the chosen bin, below 1.
inline const float* pickCdfBin(const float* first, const float* last, float& u) {
    const std::ptrdiff_t lastIndex = last - first - 1;
    const float v = u * first[lastIndex];
    std::ptrdiff_t i = 0;
    while (i < lastIndex && !(v < first[i])) ++i;
    const float lower = i > 0 ? first[i - 1] : 0.0f;
    u = (v - lower) / (first[i] - lower);
    constexpr float BELOW_ONE = 0.99999988f;
    if (u > BELOW_ONE) u = BELOW_ONE;
    return first + i;
}

inline float* pickCdfBin(float* first, float* last, float& u) {
    return const_cast<float*>(pickCdfBin(static_cast<const float*>(first), static_cast<const float*>(last), u));
}

} // namespace Nuvela
