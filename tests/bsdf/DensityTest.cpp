// Sampling against density for Lambert and every glossy lobe: chi-square of the drawn
// directions against the integrated density, sample/eval agreement, finiteness, reflectance.
#include <gtest/gtest.h>

#include "bsdf/BsdfTestSupport.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"

namespace Nuvela {
namespace {

using namespace BsdfTest;

enum class Kind { Lambert, Phong, Ward, FakeWard, Ashikhmin, IsoWard, FakeIsoWard, IsoAshikhmin };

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
    return nullptr;
}

// The lobe whose evaluated density is the exact density of this lobe's sampling.
Kind exactSampling(Kind kind) {
    if (kind == Kind::FakeWard) return Kind::Ward;
    if (kind == Kind::FakeIsoWard) return Kind::IsoWard;
    return kind;
}

struct Case {
    const char* name;
    Kind kind;
    float diffuse, translucency, reflect, refract;
    float reflectGlossiness, refractGlossiness;
    float anisotropy;
    float rotationDegrees;
    float thetaDegrees, ior;
    int twosidedGlass;
    // Bound of the reflection-side reflectance.
    float maxReflectance = 1.01f;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Exact sampling density of a modular BSDF's record, assembled from single-component records
// evaluated by the BSDF itself: Phong's and the refraction's evaluated densities use the
// normalisation (n + 2) / (2 pi) of their value where the sampling has (n + 1) / (2 pi), the
// refraction density is one-sided, and the fake Ward lobes are sampled by Ward's density.
struct ReferenceDensity {
    BsdfHitRecord record;
    Dir outgoing;
    const Abstract::Bsdf* bsdf;
    std::unique_ptr<Abstract::Bsdf> sibling;
    Kind kind;

    void operator()(const Dir* dirs, int count, float* pdfs) const {
        for (int i = 0; i < count; ++i) pdfs[i] = 0.0f;
        if (kind == Kind::Lambert) {
            evalPdf(*bsdf, record, dirs, count, pdfs, 1.0f);
            return;
        }
        float wD = record.diffuse.average(), wT = record.translucency.average();
        float wR = record.reflectRoughness >= 1e-6f ? record.reflect.average() : 0.0f;
        float wF = record.refractRoughness >= 1e-6f ? record.refract.average() : 0.0f;
        float W = wD + wT + wR + wF;
        if (!(W > 0.0f)) return;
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
            float scale = kind == Kind::Phong ? (record.lobeParamU + 1.0f) / (record.lobeParamU + 2.0f) : 1.0f;
            evalPdf(*sibling, only(2), dirs, count, pdfs, scale * wR / W);
        }
        if (wF > 0.0f) {
            Dir T = BsdfMath::refractedDirection(outgoing, record.shadingFrame.column(2), record.relativeIor);
            float ne = record.refractExponent;
            float tmp[64];
            BsdfComponents values[64];
            for (int i0 = 0; i0 < count; i0 += 64) {
                int c = std::min(64, count - i0);
                bsdf->evalBatch(only(3), outgoing, dirs + i0, c, values, tmp);
                for (int i = 0; i < c; ++i)
                    if (dot(T, dirs[i0 + i]) >= 0.0f) pdfs[i0 + i] += tmp[i] * (ne + 1.0f) / (ne + 2.0f) * wF / W;
            }
        }
    }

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
    BsdfShadingPoint point = pointAt(Dir(0.3f, -0.2f, 1.0f), tc.thetaDegrees * DEG_TO_RAD, tc.ior);
    ReferenceDensity ref;
    bsdf->prepare(point, ref.record);
    ref.outgoing = outgoingOf(point);
    ref.bsdf = bsdf.get();
    ref.sibling = makeBsdf(exactSampling(tc.kind), &ch);
    ref.kind = tc.kind;
    if (tc.twosidedGlass == 1) {
        ASSERT_TRUE(ref.record.refract.isBlack());
    }

    SphereGrid grid;
    grid.integrate(std::cref(ref), bsdf.get(), &ref.record, &ref.outgoing);
    for (int c = 0; c < 3; ++c) EXPECT_LE(grid.reflectance[c], tc.maxReflectance) << "channel " << c;

    constexpr int N = 100000;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    std::vector<long> observed(grid.mass.size(), 0);
    Vector2 xi[64];
    Dir dirs[64];
    BsdfComponents values[64], evalValues[64];
    float pdfs[64], evalPdfs[64], refPdfs[64];
    int bad = 0, mismatched = 0;
    for (int done = 0; done < N; done += 64) {
        int count = std::min(64, N - done);
        for (int i = 0; i < count; ++i) xi[i] = Vector2(std::min(uni(rng), 0.99999994f), std::min(uni(rng), 0.99999994f));
        bsdf->sampleBatch(ref.record, ref.outgoing, nullptr, xi, count, dirs, values, pdfs);
        bsdf->evalBatch(ref.record, ref.outgoing, dirs, count, evalValues, evalPdfs);
        ref(dirs, count, refPdfs);
        for (int i = 0; i < count; ++i) {
            bool finite = dirs[i].isFinite() && std::isfinite(pdfs[i]) && pdfs[i] >= 0.0f;
            for (int k = 0; k < 4; ++k)
                finite = finite && values[i][k].isFinite() && values[i][k].minComponent() >= 0.0f;
            bad += !finite;
            mismatched += pdfs[i] != evalPdfs[i] || values[i].total() != evalValues[i].total();
            EXPECT_NEAR(std::fabs(dirs[i].w), 1.0f, 0.0f);
            if (refPdfs[i] > 0.0f) ++observed[SphereGrid::binOf(dirs[i])];
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(mismatched, 0);

    std::vector<double> expected(grid.mass.size());
    for (size_t b = 0; b < expected.size(); ++b) expected[b] = grid.mass[b] * N;
    const Testing::ChiSquare chi = Testing::chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

// name, kind, diffuse, translucency, reflect, refract, reflect gloss, refract gloss, anisotropy,
// rotation (degrees; 0: isotropic material), incidence (degrees), far-side index, thin glass.
// An index of 0.5 at 45 degrees is total internal reflection: the reflection colour stays white.
// Lobe samples that leave the hemisphere where the lobe is evaluated are not part of the
// evaluated density; where translucency would claim them the set-ups keep broad lobes away.
const Case CASES[] = {
    {"Lambert", Kind::Lambert, 0.8f, 0, 0, 0, 0, 0, 0.5f, 0, 30, 1.5f, 0},
    {"LambertGrazing", Kind::Lambert, 1.0f, 0, 0, 0, 0, 0, 0.5f, 0, 85, 1.5f, 0},
    {"DiffuseTranslucent", Kind::Ward, 0.4f, 0.5f, 0, 0, 0, 0, 0.5f, 0, 40, 1.5f, 0},
    {"PhongRough", Kind::Phong, 0, 0, 1, 0, 0.0f, 0, 0.5f, 0, 45, 0.5f, 0},
    {"PhongMixed", Kind::Phong, 0.2f, 0.1f, 1, 0, 0.15f, 0, 0.5f, 0, 60, 1.33f, 0},
    {"PhongGlass", Kind::Phong, 0.1f, 0, 1, 0.9f, 0.25f, 0.2f, 0.5f, 0, 20, 1.5f, 0},
    {"WardRough", Kind::Ward, 0, 0, 1, 0, 0.0f, 0, 0.3f, 30, 45, 0.5f, 0},
    {"WardAniso", Kind::Ward, 0, 0, 1, 0, 0.25f, 0, 0.8f, 30, 45, 0.5f, 0},
    {"WardMixed", Kind::Ward, 0.2f, 0.0f, 1, 0, 0.3f, 0, 0.7f, -60, 55, 1.33f, 0},
    {"WardGlass", Kind::Ward, 0.1f, 0, 1, 0.9f, 0.4f, 0.2f, 0.5f, 0, 20, 1.5f, 0},
    {"FakeWardRough", Kind::FakeWard, 0, 0, 1, 0, 0.0f, 0, 0.3f, 30, 45, 0.5f, 0},
    {"FakeWardAniso", Kind::FakeWard, 0.1f, 0, 1, 0, 0.25f, 0, 0.8f, 15, 50, 0.5f, 0},
    {"AshikhminRough", Kind::Ashikhmin, 0, 0, 1, 0, 0.0f, 0, 0.3f, 30, 45, 0.5f, 0},
    {"AshikhminAniso", Kind::Ashikhmin, 0, 0, 1, 0, 0.15f, 0, 0.7f, 40, 45, 0.5f, 0},
    {"AshikhminMixed", Kind::Ashikhmin, 0.2f, 0.2f, 1, 0.5f, 0.2f, 0.3f, 0.4f, 20, 35, 1.5f, 0},
    {"IsoWardRough", Kind::IsoWard, 0, 0, 1, 0, 0.0f, 0, 0.5f, 0, 45, 0.5f, 0},
    {"IsoWardMid", Kind::IsoWard, 0.2f, 0, 1, 0, 0.3f, 0, 0.5f, 0, 60, 1.5f, 0},
    // sin^2 in place of tan^2 leaves heavy tails at large alpha: the fake lobe gains energy
    {"FakeIsoWardRough", Kind::FakeIsoWard, 0, 0, 1, 0, 0.0f, 0, 0.5f, 0, 45, 0.5f, 0, 1.2f},
    {"FakeIsoWardMid", Kind::FakeIsoWard, 0.1f, 0.1f, 1, 0, 0.3f, 0, 0.5f, 0, 30, 1.5f, 0},
    {"IsoAshikhminRough", Kind::IsoAshikhmin, 0, 0, 1, 0, 0.0f, 0, 0.5f, 0, 45, 0.5f, 0},
    {"IsoAshikhminMid", Kind::IsoAshikhmin, 0.3f, 0, 1, 0, 0.15f, 0, 0.5f, 0, 70, 1.5f, 0},
    {"ThinGlass", Kind::IsoWard, 0.2f, 0.1f, 1, 0.6f, 0.3f, 0.2f, 0.5f, 0, 30, 1.5f, 1},
    {"RefractionOnly", Kind::IsoAshikhmin, 0, 0, 0, 1, 0, 0.1f, 0.5f, 0, 30, 1.5f, 0},
    {"RefractionDenser", Kind::Phong, 0, 0, 0, 1, 0, 0.2f, 0.5f, 0, 50, 0.7f, 0},
};

INSTANTIATE_TEST_SUITE_P(Bsdf, SamplingDensity, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Nuvela
