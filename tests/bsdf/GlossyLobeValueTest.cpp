// Each glossy lobe's value and density at chosen directions against its closed form, evaluated
// here in double precision from the lobe parameters alone.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "scene/materials/bsdf/GlossyLobes.h"

namespace Nuvela {
namespace {

struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotd(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not have zero length, since the length is divided by.
V3 unit(V3 a) { return a * (1.0 / std::sqrt(dotd(a, a))); }
// The references start from the same rounded float directions that the lobe receives, so rounding
// the inputs adds no difference between the two sides.
V3 of(const Dir& d) { return {d.x, d.y, d.z}; }
Dir toDir(V3 a) { return Dir(float(a.x), float(a.y), float(a.z)); }

constexpr double PI_D = 3.14159265358979323846;
// Cut-off for cosines and densities, and the floor of one denominator. A reference with another
// cut-off than its lobe would expect light where the lobe gives zero, or the reverse.
constexpr double EPS = 1e-6;

// The quantities of one pair of directions in the frame (u, v, n).
struct Geometry {
    // h is the half vector between the two directions and hu, hv, hn are its coordinates in the
    // frame, so their squares add up to 1. ci and co are the cosines of w and wo to the normal,
    // and ho is the cosine between h and wo.
    V3 u, v, n, wo, w, h;
    double ci, co, hn, hu, hv, ho;
};
Geometry geometry(const BsdfMath::Basis& b, const Dir& wo, const Dir& w) {
    Geometry g{of(b.u), of(b.v), of(b.n), of(wo), of(w), {}, 0, 0, 0, 0, 0, 0};
    // Fails for exactly opposite directions, whose sum is zero. The direction tables below hold no
    // such pair.
    g.h = unit(g.wo + g.w);
    g.ci = dotd(g.n, g.w);
    g.co = dotd(g.n, g.wo);
    g.hn = dotd(g.h, g.n);
    g.hu = dotd(g.h, g.u);
    g.hv = dotd(g.h, g.v);
    g.ho = dotd(g.h, g.wo);
    return g;
}

// Value f (per unit reflection colour) and density d where the lobe contributes at PR.
struct Expected {
    // The density here is without the selection probability PR; the test multiplies it in.
    double f, d;
};
using Reference = std::optional<Expected> (*)(const BsdfHitRecord&, const Geometry&, double PR);

// Drops a result whose density is too small after the selection probability is applied. A density
// of 2e-6 is kept at PR = 1 but dropped at 0.35, where 7e-7 is left. The negated test drops NaN
// too.
std::optional<Expected> kept(double PR, Expected e) {
    if (!(PR * e.d > EPS)) return std::nullopt;
    return e;
}

// A cosine power around the mirror direction m, with the same number for value and density. For n
// = 30 the peak is 32 / (2 pi), about 5.09. The absolute value lets directions below the shading
// plane through, where the other lobes give nothing.
std::optional<Expected> phong(const BsdfHitRecord& r, const Geometry& g, double PR) {
    if (!(std::fabs(g.ci) > EPS)) return std::nullopt;
    double n = r.lobeParamU;
    V3 m = unit(g.n * (2.0 * g.co) - g.wo);
    double b = std::clamp(dotd(m, g.w), 0.0, 1.0);
    double f = (n + 2.0) / (2.0 * PI_D) * std::pow(b, n);
    return kept(PR, {f, f});
}

// The squared tangent of the half vector's angle, scaled separately along each tangent. With equal
// widths a it becomes (1 - hn^2) / (hn^2 a^2), which is the exponent isoWard uses.
double wardExponent(double au, double av, const Geometry& g) {
    return std::exp(-((g.hu / au) * (g.hu / au) + (g.hv / av) * (g.hv / av)) / (g.hn * g.hn));
}

std::optional<Expected> ward(const BsdfHitRecord& r, const Geometry& g, double PR) {
    if (!(g.ci > EPS && g.co > EPS)) return std::nullopt;
    double au = r.lobeParamU, av = r.lobeParamV;
    double e = wardExponent(au, av, g), D = 4.0 * PI_D * au * av;
    // Value and density share the exponential and D but not the rest: the value divides by the
    // root of both cosines, the density by ho and hn cubed.
    return kept(PR, {e / (D * std::sqrt(g.ci * g.co)), e / (g.ho * g.hn * g.hn * g.hn * D)});
}

std::optional<Expected> fakeWard(const BsdfHitRecord& r, const Geometry& g, double PR) {
    // Tests ci alone, unlike Ward. The root below still needs a positive co, which both outgoing
    // directions in the table have.
    if (!(g.ci > EPS)) return std::nullopt;
    double au = r.lobeParamU, av = r.lobeParamV;
    double f = wardExponent(au, av, g) / (4.0 * PI_D * au * av * std::sqrt(g.ci * g.co));
    return kept(PR, {f, f * g.ci});
}

std::optional<Expected> isoWard(const BsdfHitRecord& r, const Geometry& g, double PR) {
    if (!(g.ci > EPS && g.co > EPS)) return std::nullopt;
    double a = r.lobeParamU, hn2 = g.hn * g.hn;
    double e = std::exp(-(1.0 - hn2) / (hn2 * a * a)), D = 4.0 * PI_D * a * a;
    return kept(PR, {e / (D * std::sqrt(g.ci * g.co)), e / (g.ho * hn2 * g.hn * D)});
}

std::optional<Expected> fakeIsoWard(const BsdfHitRecord& r, const Geometry& g, double PR) {
    if (!(g.ci > EPS)) return std::nullopt;
    double a = r.lobeParamU;
    // Uses the squared sine where isoWard has the squared tangent, so it falls off more slowly: at
    // hn = 0.8 the numerator is 0.36 in place of 0.5625.
    double q = std::exp(-(1.0 - g.hn * g.hn) / (a * a));
    double d = q / (4.0 * PI_D * a * a * g.hn * g.hn * g.hn * std::fabs(g.ho));
    // The value is derived from the density by dividing out ci, which the test at the top keeps
    // away from zero.
    return kept(PR, {d / g.ci, d});
}

double ashikhminDenominator(const BsdfHitRecord& r, const Geometry& g) {
    // Roughness 0.4 gives 0.35, whose fourth power is 0.015, so ci nearly always decides.
    // Roughness 0.9 gives 1.1, clamped to 1, and the larger of the two cosines is taken.
    double gg = std::clamp(1.5 * r.reflectRoughness - 0.25, 0.0, 1.0);
    return std::max(g.ci, gg * gg * gg * gg * g.co);
}

std::optional<Expected> ashikhmin(const BsdfHitRecord& r, const Geometry& g, double PR) {
    // Rounding can lift the cosine slightly above 1, which would turn 1 - b * b below negative.
    double b = std::min(g.hn, 1.0);
    if (!(g.ci > EPS && b > EPS)) return std::nullopt;
    double nu = r.lobeParamU, nv = r.lobeParamV;
    // Since hu^2 + hv^2 equals 1 - b^2, x is a mean of the two exponents weighted by the half
    // vector's direction. At the exact mirror both parts vanish; the floor then gives x = 0 and a
    // power of 1.
    double x = (nu * g.hu * g.hu + nv * g.hv * g.hv) / std::max(1.0 - b * b, EPS);
    double d = std::sqrt((nu + 1.0) * (nv + 1.0)) / (8.0 * PI_D) * std::pow(b, x) / g.ho;
    return kept(PR, {d / ashikhminDenominator(r, g), d});
}

std::optional<Expected> isoAshikhmin(const BsdfHitRecord& r, const Geometry& g, double PR) {
    if (!(g.ci > EPS)) return std::nullopt;
    double n = r.lobeParamU;
    // This is Ashikhmin's density with both exponents equal: the root becomes n + 1 and x becomes
    // n.
    double d = (n + 1.0) / (8.0 * PI_D) * std::pow(std::min(g.hn, 1.0), n) / g.ho;
    return kept(PR, {d / ashikhminDenominator(r, g), d});
}

using Eval = void (*)(const BsdfHitRecord&, const BsdfMath::Basis&, const Dir&, const Dir*, int, float,
                      BsdfComponents*, float*);

// Pairs a lobe's eval with its closed form, so both read the same record. The parameters are
// exponents for Phong and Ashikhmin and widths for the Ward lobes; lobes with a single parameter
// leave paramV at 0.
struct LobeCase {
    const char* name;
    Eval eval;
    Reference reference;
    float paramU, paramV;
};

const LobeCase LOBES[] = {
    {"Phong", &PhongLobe::eval, &phong, 30.0f, 0.0f},
    {"Ward", &WardLobe::eval, &ward, 0.3f, 0.1f},
    {"FakeWard", &FakeWardLobe::eval, &fakeWard, 0.3f, 0.1f},
    {"IsoWard", &IsoWardLobe::eval, &isoWard, 0.25f, 0.0f},
    {"FakeIsoWard", &FakeIsoWardLobe::eval, &fakeIsoWard, 0.25f, 0.0f},
    {"Ashikhmin", &AshikhminLobe::eval, &ashikhmin, 20.0f, 60.0f},
    {"IsoAshikhmin", &IsoAshikhminLobe::eval, &isoAshikhmin, 40.0f, 0.0f},
};

void PrintTo(const LobeCase& c, std::ostream* os) { *os << c.name; }

class GlossyLobeValue : public ::testing::TestWithParam<LobeCase> {};

// Directions in the local frame (u, v, n): near and off the mirror of each outgoing direction,
// spread along either tangent, grazing, and below the shading plane.
TEST_P(GlossyLobeValue, MatchesItsFormula) {
    const LobeCase& lobe = GetParam();
    const BsdfMath::Basis basis = BsdfMath::basisAround(normalize(Dir(0.3f, -0.2f, 1.0f)));
    // Table directions need not have unit length; they are normalised here after being turned into
    // the world frame.
    auto local = [&](V3 l) { return toDir(unit(of(basis.u) * l.x + of(basis.v) * l.y + of(basis.n) * l.z)); };
    // Outgoing: at 40 degrees, and grazing (where max(ci, g^4 co) takes co for rough Ashikhmin).
    const V3 outgoing[] = {{0.55, 0.25, 0.8}, {0.95, -0.1, 0.12}};
    // The first entry is the exact mirror of the first outgoing direction. The last two lie below
    // the plane.
    const V3 directions[] = {{-0.55, -0.25, 0.8},  {-0.45, -0.2, 0.85}, {-0.6, -0.05, 0.8}, {-0.5, -0.45, 0.75},
                             {-0.3, 0.1, 0.95},    {-0.9, -0.3, 0.3},   {-0.95, 0.1, 0.03}, {0.2, -0.6, 0.77},
                             {-0.7, -0.3, -0.05}, {-0.5, 0.2, -0.6}};
    constexpr int N = sizeof(directions) / sizeof(directions[0]);
    const float roughness[] = {0.4f, 0.9f};
    // The probability must scale the density and leave the value alone, which a run at 1 by itself
    // could not show.
    const float probabilities[] = {1.0f, 0.35f};

    // Counts comparisons against a non-zero reference, out of 2 * 2 * 2 * 10 = 80 combinations for
    // each lobe.
    int compared = 0;
    for (const V3& o : outgoing)
        for (float r : roughness)
            for (float PR : probabilities) {
                BsdfHitRecord record{};
                // Three different channels, so that swapped or averaged colours are noticed.
                record.reflect = WideRGB(1.0f, 0.5f, 0.25f, 0.0f);
                record.lobeParamU = lobe.paramU;
                record.lobeParamV = lobe.paramV;
                record.reflectRoughness = r;
                const Dir wo = local(o);
                Dir dirs[N];
                for (int i = 0; i < N; ++i) dirs[i] = local(directions[i]);
                BsdfComponents values[N];
                float pdfs[N];
                for (int i = 0; i < N; ++i) {
                    // Cleared beforehand, because a direction the lobe passes over has to read as
                    // exactly zero afterwards.
                    values[i] = BsdfComponents::BLACK;
                    pdfs[i] = 0.0f;
                }
                lobe.eval(record, basis, wo, dirs, N, PR, values, pdfs);
                for (int i = 0; i < N; ++i) {
                    const Geometry g = geometry(basis, wo, dirs[i]);
                    const std::optional<Expected> e = lobe.reference(record, g, PR);
                    SCOPED_TRACE(::testing::Message() << "outgoing " << (&o - outgoing) << ", direction " << i
                                                      << ", roughness " << r << ", PR " << PR);
                    // A glossy lobe may write to the reflection component and to no other.
                    EXPECT_TRUE(values[i].diffuse.isBlack() && values[i].translucency.isBlack() &&
                                values[i].refract.isBlack());
                    if (!e) {
                        EXPECT_TRUE(values[i].reflect.isBlack());
                        EXPECT_EQ(pdfs[i], 0.0f);
                        continue;
                    }
                    ++compared;
                    // Relative to the expected number, since densities in the table differ widely.
                    // For a density of 5 the allowance is 0.001.
                    const double tol = 2e-4;
                    EXPECT_NEAR(pdfs[i], PR * e->d, tol * PR * e->d);
                    EXPECT_NEAR(values[i].reflect.r, e->f, tol * e->f);
                    EXPECT_NEAR(values[i].reflect.g, 0.5 * e->f, tol * 0.5 * e->f);
                    EXPECT_NEAR(values[i].reflect.b, 0.25 * e->f, tol * 0.25 * e->f);
                }
            }
    // The table must reach the lobe's contributing region, not only its zeros.
    EXPECT_GE(compared, 16);
}

INSTANTIATE_TEST_SUITE_P(Lobes, GlossyLobeValue, ::testing::ValuesIn(LOBES),
                         [](const ::testing::TestParamInfo<LobeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Nuvela
