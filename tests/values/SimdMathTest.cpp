/*
 * Measures four-lane float versions of logarithm, exponential, sine and cosine against the
 * double-precision standard library. Accuracy tests push a dense grid of inputs through sweep and
 * hold the returned SweepResult against an error bound. Edge-case tests mostly go through first
 * and pin results at zero, negative and out-of-range inputs. The last test repeats the wide sweeps
 * and ties their largest errors to quoted figures, so a changed grid or approximation can fail
 * there even while the bounds still hold. The tests share no mutable state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <functional>
#include <limits>

#include "math/SimdMath.h"

using namespace Nuvela;

namespace {

float lane0(__m128 v) { return _mm_cvtss_f32(v); }
// The parameter type selects the __m128 form of an overloaded name such as simdLog. All four lanes
// get x, so no lane holds stray data.
float first(__m128 (*f)(__m128), float x) { return lane0(f(_mm_set1_ps(x))); }

// Exposes the exact bits, because a NaN compares unequal even to itself.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Evaluates f on four consecutive sweep values at once and checks every lane against the
// reference (computed in double) with a relative and an absolute tolerance.
struct SweepResult {
    double maxRel = 0;
    double maxAbs = 0;
    // Follows maxRel only; a new maxAbs does not move it.
    float worstInput = 0;
};

// count must be a multiple of 4, or the last group runs past hi, and above 1, because the step
// divides by count - 1. With logarithmic set, lo and hi must both be positive.
template <class Approx, class Exact>
SweepResult sweep(float lo, float hi, int count, Approx approx, Exact exact, bool logarithmic = false) {
    SweepResult r;
    alignas(16) float in[4], out[4];
    for (int i = 0; i < count; i += 4) {
        for (int k = 0; k < 4; ++k) {
            double t = double(i + k) / double(count - 1);
            in[k] = logarithmic ? float(lo * std::pow(double(hi) / lo, t)) : float(lo + (hi - lo) * t);
        }
        _mm_store_ps(out, approx(_mm_load_ps(in)));
        for (int k = 0; k < 4; ++k) {
            // The reference gets the input after its rounding to float, so the grid's own rounding
            // does not count as an error of approx.
            double e = exact(double(in[k]));
            double err = std::fabs(double(out[k]) - e);
            // A zero reference, as for log(1), has no relative error, so the absolute error stands
            // in.
            double rel = e != 0 ? err / std::fabs(e) : err;
            if (rel > r.maxRel) {
                r.maxRel = rel;
                r.worstInput = in[k];
            }
            if (err > r.maxAbs) r.maxAbs = err;
        }
    }
    return r;
}

// 1,048,576 samples, a multiple of 4 as sweep needs. The quoted figures are maxima over this grid,
// so another count can shift them.
constexpr int DENSE = 1 << 20;

} // namespace

TEST(SimdMath, LogAccuracy) {
    // 1.2e-38 lies just above the smallest normal float. Logarithmic spacing gives each of the
    // roughly 254 powers of two about 4100 samples, where a linear grid would crowd nearly all of
    // them at the top.
    SweepResult r = sweep(1.2e-38f, 3.0e38f, DENSE, [](__m128 x) { return simdLog(x); },
                          [](double x) { return std::log(x); }, true);
    EXPECT_LT(r.maxRel, 2e-7) << "worst at " << r.worstInput;
    // near 1 the result is small: absolute error
    SweepResult n = sweep(0.5f, 2.0f, DENSE, [](__m128 x) { return simdLog(x); }, [](double x) { return std::log(x); });
    EXPECT_LT(n.maxAbs, 1e-7) << "worst at " << n.worstInput;
}

TEST(SimdMath, LogEdgeCases) {
    EXPECT_EQ(first(simdLog, 1.0f), 0.0f);
    EXPECT_TRUE(std::isnan(first(simdLog, 0.0f)));
    EXPECT_TRUE(std::isnan(first(simdLog, -1.0f)));
    // isnan accepts many bit patterns; this pins the one with all bits set.
    EXPECT_EQ(bitsOf(first(simdLog, -1.0f)), 0xFFFFFFFFu);
    EXPECT_NEAR(first(simdLog, 2.718281828f), 1.0f, 1e-7f);
    // lanes are independent
    alignas(16) float out[4];
    _mm_store_ps(out, simdLog(_mm_setr_ps(1.0f, -2.0f, 0.5f, 8.0f)));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_NEAR(out[2], -0.693147f, 1e-6f);
    EXPECT_NEAR(out[3], 2.0794415f, 1e-6f);
}

TEST(SimdMath, ExpAccuracy) {
    // Both ends keep the true result a normal finite float: e^-87 is about 1.6e-38 and e^88 about
    // 1.7e38.
    SweepResult r = sweep(-87.0f, 88.0f, DENSE, [](__m128 x) { return simdExp(x); }, [](double x) { return std::exp(x); });
    EXPECT_LT(r.maxRel, 2e-7) << "worst at " << r.worstInput;
    SweepResult s = sweep(-1.0f, 1.0f, DENSE, [](__m128 x) { return simdExp(x); }, [](double x) { return std::exp(x); });
    EXPECT_LT(s.maxRel, 1.5e-7) << "worst at " << s.worstInput;
}

TEST(SimdMath, ExpEdgeCases) {
    EXPECT_EQ(first(simdExp, 0.0f), 1.0f);
    // Input 100 saturates at the result for 88.37626, about 2.406e38, instead of overflowing to
    // infinity.
    EXPECT_EQ(first(simdExp, 100.0f), first(simdExp, 88.37626f));
    EXPECT_NEAR(first(simdExp, 100.0f), 2.406e38f, 0.001e38f);
    EXPECT_TRUE(std::isfinite(first(simdExp, 100.0f)));
    EXPECT_EQ(first(simdExp, -100.0f), 0.0f);
    EXPECT_EQ(first(simdExp, -std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_NEAR(first(simdExp, 1.0f), 2.7182817f, 3e-7f);
}

TEST(SimdMath, SinCosAccuracy) {
    // 3.2 covers one full turn, while 8192 is about 1304 turns each way and so tests how well
    // large angles are reduced.
    for (float range : {3.2f, 100.0f, 8192.0f}) {
        auto sinOnly = [](__m128 x) {
            __m128 s, c;
            simdSinCos(x, s, c);
            return s;
        };
        auto cosOnly = [](__m128 x) {
            __m128 s, c;
            simdSinCos(x, s, c);
            return c;
        };
        SweepResult s = sweep(-range, range, DENSE, sinOnly, [](double x) { return std::sin(x); });
        SweepResult c = sweep(-range, range, DENSE, cosOnly, [](double x) { return std::cos(x); });
        // The bound is absolute because sine and cosine cross zero, where even a tiny error is
        // relatively huge.
        EXPECT_LT(s.maxAbs, 1.2e-7) << "range " << range;
        EXPECT_LT(c.maxAbs, 1.2e-7) << "range " << range;
    }
}

TEST(SimdMath, SinCosEdgeCases) {
    __m128 s, c;
    simdSinCos(_mm_set1_ps(0.0f), s, c);
    EXPECT_EQ(lane0(s), 0.0f);
    EXPECT_EQ(lane0(c), 1.0f);
    // This float lies slightly above pi/2, so the true cosine is about -4.4e-8 rather than 0.
    simdSinCos(_mm_set1_ps(1.5707964f), s, c);
    EXPECT_NEAR(lane0(s), 1.0f, 1e-7f);
    EXPECT_LT(std::fabs(lane0(c)), 1e-7f);
    // odd sine, even cosine
    simdSinCos(_mm_setr_ps(0.3f, -0.3f, 2.0f, -2.0f), s, c);
    alignas(16) float so[4], co[4];
    _mm_store_ps(so, s);
    _mm_store_ps(co, c);
    // Mirrored angles must agree exactly, not just closely. 2.0 lies beyond pi/2, so a second
    // quadrant is covered too.
    EXPECT_EQ(so[0], -so[1]);
    EXPECT_EQ(co[0], co[1]);
    EXPECT_EQ(so[2], -so[3]);
    EXPECT_EQ(co[2], co[3]);
    Vector4 vs, vc;
    simdSinCos(Vector4(0.0f, 1.0f, 2.0f, 3.0f), vs, vc);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(vs[i] * vs[i] + vc[i] * vc[i], 1.0f, 3e-7f);
}

TEST(SimdMath, Exp2Accuracy) {
    SweepResult r = sweep(-126.0f, 127.9f, DENSE, [](__m128 x) { return simdExp2(x); },
                          [](double x) { return std::exp2(x); });
    EXPECT_LT(r.maxRel, 1e-4) << "worst at " << r.worstInput;
    // a smooth approximation: no jumps between the integer pieces
    for (float k = -10.0f; k <= 10.0f; k += 1.0f) {
        // The true ratio across the 2e-5 gap is about 1 - 1.4e-5, so the tolerance of 2e-4 leaves
        // room for approximation error but not for a visible step.
        float below = first(simdExp2, k - 1e-5f), above = first(simdExp2, k + 1e-5f);
        EXPECT_NEAR(below / above, 1.0f, 2e-4f) << k;
    }
}

TEST(SimdMath, Exp2EdgeCases) {
    EXPECT_NEAR(first(simdExp2, 3.0f), 7.9994f, 0.0001f);
    // Whole powers are not exact here: 8 * (1 - 0.000075) = 7.9994. The window is too narrow to
    // admit the true ratio of 1.
    EXPECT_NEAR(first(simdExp2, 3.0f) / 8.0f, 1.0f - 0.000075f, 0.00001f);
    EXPECT_NEAR(first(simdExp2, 0.0f), 0.99993f, 0.00001f);
    // Unlike simdExp, this one does overflow to infinity.
    EXPECT_EQ(first(simdExp2, 200.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(first(simdExp2, 128.5f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(first(simdExp2, -200.0f), 0.0f);
}

TEST(SimdMath, Log2Accuracy) {
    SweepResult r = sweep(1.2e-38f, 3.0e38f, DENSE, [](__m128 x) { return simdLog2(x); },
                          [](double x) { return std::log2(x); }, true);
    EXPECT_LT(r.maxAbs, 1e-4);
    SweepResult n = sweep(1.0f, 2.0f, DENSE, [](__m128 x) { return simdLog2(x); }, [](double x) { return std::log2(x); });
    EXPECT_LT(n.maxAbs, 1e-4);
}

TEST(SimdMath, Log2EdgeCases) {
    EXPECT_EQ(first(simdLog2, 8.0f), 3.0f);
    EXPECT_EQ(first(simdLog2, 1.0f), 0.0f);
    EXPECT_EQ(first(simdLog2, 0.25f), -2.0f);
    // Pins the approximation's own value; the true 1.5849625 is 7.5e-6 away, just outside the
    // window.
    EXPECT_NEAR(first(simdLog2, 3.0f), 1.58497f, 0.000005f);
    // no special handling: finite (meaningless) values for zero and negative inputs
    EXPECT_TRUE(std::isfinite(first(simdLog2, 0.0f)));
    EXPECT_TRUE(std::isfinite(first(simdLog2, -4.0f)));
}

TEST(SimdMath, Vector4Overloads) {
    Vector4 x(0.5f, 1.0f, 2.0f, 4.0f);
    Vector4 l = simdLog(x), e = simdExp(l), l2 = simdLog2(x), e2 = simdExp2(l2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(e[i], x[i], 1e-6f * x[i]);
        // The two bounds add up: 1e-4 in log2 becomes about 0.7e-4 relative after exp2, which adds
        // up to 1e-4 of its own, 1.7e-4 in total.
        EXPECT_NEAR(e2[i], x[i], 2e-4f * x[i]);
    }
}

// The measured errors are the figures quoted in SimdMath.h (two significant digits) and stay
// below the bounds quoted there.
TEST(SimdMath, QuotedErrorFigures) {
    // Returns both errors despite its name; the table below picks maxRel or maxAbs for each
    // function.
    auto rel = [](auto f, auto e, float lo, float hi, bool lg) { return sweep(lo, hi, DENSE, f, e, lg); };
    SweepResult l = rel([](__m128 x) { return simdLog(x); }, [](double x) { return std::log(x); }, 1.2e-38f, 3e38f, true);
    SweepResult e = rel([](__m128 x) { return simdExp(x); }, [](double x) { return std::exp(x); }, -87.0f, 88.0f, false);
    SweepResult s = rel(
        [](__m128 x) {
            __m128 s, c;
            simdSinCos(x, s, c);
            return s;
        },
        [](double x) { return std::sin(x); }, -8192.0f, 8192.0f, false);
    SweepResult e2 = rel([](__m128 x) { return simdExp2(x); }, [](double x) { return std::exp2(x); }, -126.0f, 127.9f, false);
    SweepResult l2 = rel([](__m128 x) { return simdLog2(x); }, [](double x) { return std::log2(x); }, 1.2e-38f, 3e38f, true);
    struct Figure {
        const char* name;
        double measured, quoted, bound;
    };
    const Figure figures[] = {
        {"simdLog relative", l.maxRel, 7.9e-8, 2e-7},      {"simdExp relative", e.maxRel, 7.9e-8, 2e-7},
        {"simdSin absolute", s.maxAbs, 7.4e-8, 1.2e-7},    {"simdExp2 relative", e2.maxRel, 7.5e-5, 1e-4},
        {"simdLog2 absolute", l2.maxAbs, 6.0e-5, 1e-4},
    };
    for (const Figure& f : figures) {
        RecordProperty(f.name, std::to_string(f.measured));
        EXPECT_LT(f.measured, f.bound) << f.name;
        // Rounded to two digits, the measurement gives the quoted figure.
        const double digit = std::pow(10.0, std::floor(std::log10(f.quoted)) - 1.0);
        // For 7.9e-8 the digit is 1e-9, so 7.849e-8 to 7.951e-8 passes. A more accurate function
        // fails as well until its quoted figure is updated.
        EXPECT_NEAR(f.measured, f.quoted, 0.51 * digit) << f.name;
    }
}
