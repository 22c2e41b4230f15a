// Sampling against density for Lambert and every glossy lobe: chi-square of the drawn
// directions against the integrated density, sample/eval agreement, finiteness, reflectance.
#include <gtest/gtest.h>

#include "bsdf/BsdfTestSupport.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"

namespace Nuvela {
namespace {

using namespace BsdfTest;

// Lambert is a class of its own, while the others are lobes plugged into ModularBsdf.
// ReferenceDensity treats the two groups differently.
enum class Kind { Lambert, Phong, Ward, FakeWard, Ashikhmin, IsoWard, FakeIsoWard, IsoAshikhmin };

// The channels are handed on as a pointer. The test declares them before its BSDFs, so they are
// destroyed last.
std::unique_ptr<Abstract::Bsdf> makeBsdf(Kind kind, const BsdfChannels* ch) {
    switch (kind) {
    case Kind::Lambert: return std::make_unique<LambertBrdf>(ch);
    case Kind::Phong: return std::make_unique<ModularBsdf<PhongLobe>>(ch);
    case Kind::Ward: return std::make_unique<ModularBsdf<WardLobe>>(ch);
    case Kind::FakeWard: return std::make_unique<ModularBsdf<FakeWardLobe>>(ch);
    case Kind::Ashikhmin: return std::make_unique<ModularBsdf<AshikhminLobe>>(ch);
    case Kind::IsoWard: return std::make_unique<ModularBsdf<IsoWardLobe>>(ch);
    case Kind::FakeIsoWard: return std::make_unique<ModularBsdf<FakeIsoWardLobe>>(ch);
    case Kind::IsoAshikhmin: return std::make_unique<ModularBsdf<IsoAshikhminLobe>>(ch);
    }
    // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
    // warn when a new kind is not handled above.
    return nullptr;
}

// The lobe whose evaluated density is the exact density of this lobe's sampling.
Kind exactSampling(Kind kind) {
    // Comparing a fake lobe's samples with its own evaluated density would fail even when the
    // sampling is right, so the reference is evaluated by the Ward lobe of the same shape.
    if (kind == Kind::FakeWard) return Kind::Ward;
    if (kind == Kind::FakeIsoWard) return Kind::IsoWard;
    return kind;
}

// One parameter row. Zero defaults switch components off, so a row names only what it uses, and
// the designated initialisers must follow the order of the fields.
struct Case {
    const char* name;
    Kind kind;
    // Colour weights of the components.
    float diffuse = 0, translucency = 0, reflect = 0, refract = 0;
    // 0: the roughest lobe.
    float reflectGlossiness = 0, refractGlossiness = 0;
    // Reaches the channel in every case, but the anisotropic flag is set only when the rotation is
    // not zero. An anisotropic row therefore needs a rotation.
    float anisotropy = 0.5f;
    // 0: isotropic material.
    float rotationDegrees = 0;
    // Incidence and the far side's index.
    float thetaDegrees = 0, ior = 1.5f;
    // With 1, preparing the record must leave the refraction colour black, which the test asserts
    // before it goes on.
    int twosidedGlass = 0;
    // Bound of the reflection-side reflectance.
    float maxReflectance = 1.01f;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Exact sampling density of a modular BSDF's record, assembled from single-component records
// evaluated by the BSDF itself: Phong's and the refraction's evaluated densities use the
// normalisation (n + 2) / (2 pi) of their value where the sampling has (n + 1) / (2 pi), the
// refraction density is one-sided, and the fake Ward lobes are sampled by Ward's density.
struct ReferenceDensity {
    // Filled by the BSDF's prepare() before the first call. The sibling evaluates this same
    // record, so both lobes see equal parameters.
    BsdfHitRecord record;
    Dir outgoing;
    // Not owned: the BSDF under test has to outlive this object.
    const Abstract::Bsdf* bsdf;
    std::unique_ptr<Abstract::Bsdf> sibling;
    Kind kind;

    // Overwrites pdfs with the mixture of the component densities, each weighted by its share of
    // the selection probability. The signature fits DensityFn, so the grid can integrate it, and
    // the test also calls it directly on drawn directions.
    void operator()(const Dir* dirs, int count, float* pdfs) const {
        for (int i = 0; i < count; ++i) pdfs[i] = 0.0f;
        if (kind == Kind::Lambert) {
            // Lambert's evaluated density is already exact, so it is taken whole.
            evalPdf(*bsdf, record, dirs, count, pdfs, 1.0f);
            return;
        }
        // A component's probability is its average colour over the sum of all four. Averages of
        // 0.4 and 0.5 alone give W = 0.9 and shares of 0.44 and 0.56.
        float wD = record.diffuse.average(), wT = record.translucency.average();
        // A lobe with a roughness below 1e-6 gets no share of the mixture, whatever its colour.
        float wR = record.reflectRoughness >= 1e-6f ? record.reflect.average() : 0.0f;
        float wF = record.refractRoughness >= 1e-6f ? record.refract.average() : 0.0f;
        float W = wD + wT + wR + wF;
        // Written as a negation so that a NaN sum also stops here, with the zeros from above left
        // in place.
        if (!(W > 0.0f)) return;
        // Copies the record with all colours but one set to black. With nothing else to choose
        // from, the evaluated density is that of the one component, and the caller applies the
        // share.
        auto only = [&](int k) {
            BsdfHitRecord r = record;
            if (k != 0) r.diffuse = WideRGB::BLACK;
            if (k != 1) r.translucency = WideRGB::BLACK;
            if (k != 2) r.reflect = WideRGB::BLACK;
            if (k != 3) r.refract = WideRGB::BLACK;
            return r;
        };
        if (wD > 0.0f) evalPdf(*bsdf, only(0), dirs, count, pdfs, wD / W);
        if (wT > 0.0f) evalPdf(*bsdf, only(1), dirs, count, pdfs, wT / W);
        if (wR > 0.0f) {
            // Turns the factor (n + 2) of the evaluated density into the (n + 1) of the sampling.
            // For n = 30 that is 31/32, about 3 percent, enough to matter against 100000 samples.
            float scale = kind == Kind::Phong ? (record.lobeParamU + 1.0f) / (record.lobeParamU + 2.0f) : 1.0f;
            evalPdf(*sibling, only(2), dirs, count, pdfs, scale * wR / W);
        }
        if (wF > 0.0f) {
            // The refraction lobe is centred on this direction. Directions more than 90 degrees
            // away from it get no density, since sampling does not reach them.
            Dir T = BsdfMath::refractedDirection(outgoing, record.shadingFrame.column(2), record.relativeIor);
            float ne = record.refractExponent;
            float tmp[64];
            BsdfComponents values[64];
            // The buffers hold 64 entries, so longer requests are split. The grid asks for 100
            // directions per bin, which become 64 and 36.
            for (int i0 = 0; i0 < count; i0 += 64) {
                int c = std::min(64, count - i0);
                bsdf->evalBatch(only(3), outgoing, dirs + i0, c, values, tmp);
                for (int i = 0; i < c; ++i)
                    if (dot(T, dirs[i0 + i]) >= 0.0f) pdfs[i0 + i] += tmp[i] * (ne + 1.0f) / (ne + 2.0f) * wF / W;
            }
        }
    }

    // Adds to pdfs and never clears it, so the components can be summed one after another. The
    // caller must have zeroed the array first. The lobe values that come along are dropped.
    void evalPdf(const Abstract::Bsdf& b, const BsdfHitRecord& r, const Dir* dirs, int count, float* pdfs,
                 float weight) const {
        float tmp[64];
        BsdfComponents values[64];
        for (int i0 = 0; i0 < count; i0 += 64) {
            int c = std::min(64, count - i0);
            b.evalBatch(r, outgoing, dirs + i0, c, values, tmp);
            for (int i = 0; i < c; ++i) pdfs[i0 + i] += weight * tmp[i];
        }
    }
};

class SamplingDensity : public ::testing::TestWithParam<Case> {};

// Prepares one record, integrates its reference density over the bins, then draws directions from
// it and compares the bin counts. Each draw is also evaluated again, which ties sampleBatch and
// evalBatch together.
TEST_P(SamplingDensity, MatchesEvaluatedDensity) {
    const Case& tc = GetParam();
    BsdfChannels ch;
    ch.diffuse = albedo(tc.diffuse);
    ch.translucency = albedo(tc.translucency);
    ch.reflect = albedo(tc.reflect);
    ch.refract = albedo(tc.refract);
    ch.reflectGlossiness = scalar(tc.reflectGlossiness);
    ch.refractGlossiness = scalar(tc.refractGlossiness);
    ch.anisotropy = scalar(tc.anisotropy);
    ch.anisotropic = tc.rotationDegrees != 0.0f;
    float rot = tc.rotationDegrees * DEG_TO_RAD;
    ch.anisoRotationTm = Matrix33(std::cos(rot), std::sin(rot), 0.0f, -std::sin(rot), std::cos(rot), 0.0f, 0.0f,
                                  0.0f, 1.0f);
    ch.twosidedGlass = tc.twosidedGlass;

    auto bsdf = makeBsdf(tc.kind, &ch);
    // The normal is tilted away from the grid's z axis, so a mix-up of local and world directions
    // would not go unnoticed.
    BsdfShadingPoint point = pointAt(Dir(0.3f, -0.2f, 1.0f), tc.thetaDegrees * DEG_TO_RAD, tc.ior);
    ReferenceDensity ref;
    // Has to come before everything below: sampling, evaluation and the reference all read this
    // record.
    bsdf->prepare(point, ref.record);
    ref.outgoing = outgoingOf(point);
    ref.bsdf = bsdf.get();
    ref.sibling = makeBsdf(exactSampling(tc.kind), &ch);
    ref.kind = tc.kind;
    if (tc.twosidedGlass == 1) {
        ASSERT_TRUE(ref.record.refract.isBlack());
    }

    SphereGrid grid;
    // Passed by reference because ReferenceDensity owns a unique_ptr and cannot be copied, which
    // std::function would need.
    grid.integrate(std::cref(ref), bsdf.get(), &ref.record, &ref.outgoing);
    // No more light may come back than arrives. The usual bound of 1.01 leaves one percent for the
    // error of the numeric integration.
    for (int c = 0; c < 3; ++c) EXPECT_LE(grid.reflectance[c], tc.maxReflectance) << "channel " << c;

    constexpr int N = 100000;
    // A fixed seed gives the same draws on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    std::vector<long> observed(grid.mass.size(), 0);
    Vector2 xi[64];
    Dir dirs[64];
    BsdfComponents values[64], evalValues[64];
    float pdfs[64], evalPdfs[64], refPdfs[64];
    int bad = 0, mismatched = 0;
    // 100000 is not a multiple of 64: 1562 full batches make 99968, and the last one has 32.
    for (int done = 0; done < N; done += 64) {
        int count = std::min(64, N - done);
        // Rounding can make the float distribution return 1.0 itself. The cap is the largest float
        // below 1 and keeps the numbers in the half-open range.
        for (int i = 0; i < count; ++i) xi[i] = Vector2(std::min(uni(rng), 0.99999994f), std::min(uni(rng), 0.99999994f));
        bsdf->sampleBatch(ref.record, ref.outgoing, nullptr, xi, count, dirs, values, pdfs);
        bsdf->evalBatch(ref.record, ref.outgoing, dirs, count, evalValues, evalPdfs);
        ref(dirs, count, refPdfs);
        for (int i = 0; i < count; ++i) {
            bool finite = dirs[i].isFinite() && std::isfinite(pdfs[i]) && pdfs[i] >= 0.0f;
            for (int k = 0; k < 4; ++k)
                finite = finite && values[i][k].isFinite() && values[i][k].minComponent() >= 0.0f;
            bad += !finite;
            // Compared for exact equality: a sample must carry the very numbers that evaluating
            // its direction gives. A NaN is unequal to itself and counts as well.
            mismatched += pdfs[i] != evalPdfs[i] || values[i].total() != evalValues[i].total();
            // The fourth component must be exactly 1 or -1, hence the tolerance of zero.
            EXPECT_NEAR(std::fabs(dirs[i].w), 1.0f, 0.0f);
            // Directions outside the reference density have no expected mass and are left out.
            // Observed counts may then add up to less than N, and so may the expected ones, which
            // are not rescaled to make up for it.
            if (refPdfs[i] > 0.0f) ++observed[SphereGrid::binOf(dirs[i])];
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(mismatched, 0);

    std::vector<double> expected(grid.mass.size());
    // A bin with mass 0.001 should receive about 100 of the 100000 draws.
    for (size_t b = 0; b < expected.size(); ++b) expected[b] = grid.mass[b] * N;
    const Testing::ChiSquare chi = Testing::chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

// An index of 0.5 at 45 degrees is total internal reflection: the reflection colour stays white.
// Lobe samples that leave the hemisphere where the lobe is evaluated are not part of the
// evaluated density; where translucency would claim them the set-ups keep broad lobes away.
const Case CASES[] = {
    {.name = "Lambert", .kind = Kind::Lambert, .diffuse = 0.8f, .thetaDegrees = 30},
    {.name = "LambertGrazing", .kind = Kind::Lambert, .diffuse = 1.0f, .thetaDegrees = 85},
    {.name = "DiffuseTranslucent", .kind = Kind::Ward, .diffuse = 0.4f, .translucency = 0.5f, .thetaDegrees = 40},
    {.name = "PhongRough", .kind = Kind::Phong, .reflect = 1, .thetaDegrees = 45, .ior = 0.5f},
    {.name = "PhongMixed", .kind = Kind::Phong, .diffuse = 0.2f, .translucency = 0.1f, .reflect = 1, .reflectGlossiness = 0.15f,
     .thetaDegrees = 60, .ior = 1.33f},
    {.name = "PhongGlass", .kind = Kind::Phong, .diffuse = 0.1f, .reflect = 1, .refract = 0.9f, .reflectGlossiness = 0.25f,
     .refractGlossiness = 0.2f, .thetaDegrees = 20},
    {.name = "WardRough", .kind = Kind::Ward, .reflect = 1, .anisotropy = 0.3f, .rotationDegrees = 30, .thetaDegrees = 45,
     .ior = 0.5f},
    {.name = "WardAniso", .kind = Kind::Ward, .reflect = 1, .reflectGlossiness = 0.25f, .anisotropy = 0.8f,
     .rotationDegrees = 30, .thetaDegrees = 45, .ior = 0.5f},
    {.name = "WardMixed", .kind = Kind::Ward, .diffuse = 0.2f, .reflect = 1, .reflectGlossiness = 0.3f, .anisotropy = 0.7f,
     .rotationDegrees = -60, .thetaDegrees = 55, .ior = 1.33f},
    {.name = "WardGlass", .kind = Kind::Ward, .diffuse = 0.1f, .reflect = 1, .refract = 0.9f, .reflectGlossiness = 0.4f,
     .refractGlossiness = 0.2f, .thetaDegrees = 20},
    {.name = "FakeWardRough", .kind = Kind::FakeWard, .reflect = 1, .anisotropy = 0.3f, .rotationDegrees = 30,
     .thetaDegrees = 45, .ior = 0.5f},
    {.name = "FakeWardAniso", .kind = Kind::FakeWard, .diffuse = 0.1f, .reflect = 1, .reflectGlossiness = 0.25f,
     .anisotropy = 0.8f, .rotationDegrees = 15, .thetaDegrees = 50, .ior = 0.5f},
    {.name = "AshikhminRough", .kind = Kind::Ashikhmin, .reflect = 1, .anisotropy = 0.3f, .rotationDegrees = 30,
     .thetaDegrees = 45, .ior = 0.5f},
    {.name = "AshikhminAniso", .kind = Kind::Ashikhmin, .reflect = 1, .reflectGlossiness = 0.15f, .anisotropy = 0.7f,
     .rotationDegrees = 40, .thetaDegrees = 45, .ior = 0.5f},
    {.name = "AshikhminMixed", .kind = Kind::Ashikhmin, .diffuse = 0.2f, .translucency = 0.2f, .reflect = 1, .refract = 0.5f,
     .reflectGlossiness = 0.2f, .refractGlossiness = 0.3f, .anisotropy = 0.4f, .rotationDegrees = 20, .thetaDegrees = 35},
    {.name = "IsoWardRough", .kind = Kind::IsoWard, .reflect = 1, .thetaDegrees = 45, .ior = 0.5f},
    {.name = "IsoWardMid", .kind = Kind::IsoWard, .diffuse = 0.2f, .reflect = 1, .reflectGlossiness = 0.3f, .thetaDegrees = 60},
    // sin^2 in place of tan^2 leaves heavy tails at large alpha: the fake lobe gains energy
    {.name = "FakeIsoWardRough", .kind = Kind::FakeIsoWard, .reflect = 1, .thetaDegrees = 45, .ior = 0.5f,
     .maxReflectance = 1.2f},
    {.name = "FakeIsoWardMid", .kind = Kind::FakeIsoWard, .diffuse = 0.1f, .translucency = 0.1f, .reflect = 1,
     .reflectGlossiness = 0.3f, .thetaDegrees = 30},
    {.name = "IsoAshikhminRough", .kind = Kind::IsoAshikhmin, .reflect = 1, .thetaDegrees = 45, .ior = 0.5f},
    {.name = "IsoAshikhminMid", .kind = Kind::IsoAshikhmin, .diffuse = 0.3f, .reflect = 1, .reflectGlossiness = 0.15f,
     .thetaDegrees = 70},
    {.name = "ThinGlass", .kind = Kind::IsoWard, .diffuse = 0.2f, .translucency = 0.1f, .reflect = 1, .refract = 0.6f,
     .reflectGlossiness = 0.3f, .refractGlossiness = 0.2f, .thetaDegrees = 30, .twosidedGlass = 1},
    {.name = "RefractionOnly", .kind = Kind::IsoAshikhmin, .refract = 1, .refractGlossiness = 0.1f, .thetaDegrees = 30},
    {.name = "RefractionDenser", .kind = Kind::Phong, .refract = 1, .refractGlossiness = 0.2f, .thetaDegrees = 50, .ior = 0.7f},
};

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Bsdf, SamplingDensity, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Nuvela
