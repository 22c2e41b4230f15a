// Benchmarks of the value types, the four-lane approximations (against libm) and the image
// filters' weight evaluation. Figures: ns per call and items (values, footprints) per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "api/Settings.h"
#include "filters/ImageFilterFactory.h"
#include "math/SimdMath.h"
#include "math/ValueTypes.h"

using namespace Nuvela;

namespace {

// Times small math kernels over arrays of N values prepared before the timed loop. The four-lane
// functions and their libm counterparts go through two matching loops, which draw the same inputs
// for the same range and count N items per iteration, so their rates compare directly. The filter
// benchmark feeds a fixed settings object to the filter factory and times the footprints of the
// filter it returns. The two transform benchmarks feed each result into the next iteration.
constexpr int N = 4096; // values per iteration, a multiple of 4

// Returns N evenly spaced values from lo up to, but not including, hi in scattered order. The
// unsigned product wraps, and since the multiplier is odd and N a power of two, each step occurs
// exactly once. For -20 to 20, i = 0 gives -20 and i = 1 gives step 2481, about 4.23.
std::vector<float> inputs(float lo, float hi) {
    std::vector<float> v(N);
    for (int i = 0; i < N; ++i) v[i] = lo + (hi - lo) * float((i * 2654435761u) % N) / float(N);
    return v;
}

template <class F>
void runSimd(benchmark::State& state, float lo, float hi, F f) {
    std::vector<float> in = inputs(lo, hi);
    // _mm_store_ps needs a 16-byte aligned address, hence the alignas; the input vector is read
    // with the unaligned load instead. A count that is not a multiple of 4 would make the last
    // store run past the end.
    alignas(16) static float out[N];
    for (auto _ : state) {
        for (int i = 0; i < N; i += 4) _mm_store_ps(out + i, f(_mm_loadu_ps(in.data() + i)));
        benchmark::DoNotOptimize(out);
        // Together with the exposed buffer above, this forces the stores to be made on every pass
        // although nothing reads them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

template <class F>
void runScalar(benchmark::State& state, float lo, float hi, F f) {
    std::vector<float> in = inputs(lo, hi);
    static float out[N];
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) out[i] = f(in[i]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

// The logarithm ranges start at 1e-3 because the inputs must stay above zero.
void BM_simdLog(benchmark::State& s) { runSimd(s, 1e-3f, 1e3f, [](__m128 x) { return simdLog(x); }); }
void BM_libmLog(benchmark::State& s) { runScalar(s, 1e-3f, 1e3f, [](float x) { return std::log(x); }); }
void BM_simdExp(benchmark::State& s) { runSimd(s, -20.0f, 20.0f, [](__m128 x) { return simdExp(x); }); }
void BM_libmExp(benchmark::State& s) { runScalar(s, -20.0f, 20.0f, [](float x) { return std::exp(x); }); }
void BM_simdSinCos(benchmark::State& s) {
    runSimd(s, -10.0f, 10.0f, [](__m128 x) {
        __m128 sn, cs;
        simdSinCos(x, sn, cs);
        // Adding the two results keeps both in use; the libm version does the same addition, so
        // the pair stays comparable.
        return _mm_add_ps(sn, cs);
    });
}
void BM_libmSinCos(benchmark::State& s) { runScalar(s, -10.0f, 10.0f, [](float x) { return std::sin(x) + std::cos(x); }); }
void BM_simdExp2(benchmark::State& s) { runSimd(s, -20.0f, 20.0f, [](__m128 x) { return simdExp2(x); }); }
void BM_libmExp2(benchmark::State& s) { runScalar(s, -20.0f, 20.0f, [](float x) { return std::exp2(x); }); }
void BM_simdLog2(benchmark::State& s) { runSimd(s, 1e-3f, 1e3f, [](__m128 x) { return simdLog2(x); }); }
void BM_libmLog2(benchmark::State& s) { runScalar(s, 1e-3f, 1e3f, [](float x) { return std::log2(x); }); }

BENCHMARK(BM_simdLog);
BENCHMARK(BM_libmLog);
BENCHMARK(BM_simdExp);
BENCHMARK(BM_libmExp);
BENCHMARK(BM_simdSinCos);
BENCHMARK(BM_libmSinCos);
BENCHMARK(BM_simdExp2);
BENCHMARK(BM_libmExp2);
BENCHMARK(BM_simdLog2);
BENCHMARK(BM_libmLog2);

// Settings for the filters: a 1920 x 1080 image, full region.
class BenchSettings : public Abstract::Settings {
public:
    BenchSettings(int filter, int mult, float width) : filter_(filter), mult_(mult), width_(width) {}
    PropertyValue get(int id) const override {
        switch (id) {
        case 139: return PropertyValue(filter_);
        case 140: return PropertyValue(mult_);
        case 141: return PropertyValue(0.5f);
        case 142: return PropertyValue(width_);
        case 110: return PropertyValue(1920);
        case 111: return PropertyValue(1080);
        // Any other id reads as integer 0, so a filter that needs a further setting must get its
        // own case here.
        default: return PropertyValue(0);
        }
    }
    void set(int, const PropertyValue&) override {}

private:
    int filter_, mult_;
    float width_;
};

// One footprint per sample over a jittered sweep; arguments: imageFilter, multiplier.
void BM_filterFootprint(benchmark::State& state) {
    BenchSettings settings(int(state.range(0)), int(state.range(1)), 1.5f);
    const std::unique_ptr<Abstract::ImageFilter> filter = createImageFilter(settings);
    std::vector<Vector2> samples(N);
    // The products stay below 2^31 for i < 4096, so the int arithmetic does not overflow. Sample 1
    // lands at 10 + 919 * 0.731 = 681.789 and 10 + 729 * 0.517 = 386.893; x stays below 741 and y
    // below 527, inside the image.
    for (int i = 0; i < N; ++i)
        samples[i] = Vector2(10.0f + float((i * 7919) % 1000) * 0.731f, 10.0f + float((i * 104729) % 1000) * 0.517f);
    float wx[Abstract::ImageFilter::MAX_FOOTPRINT], wy[Abstract::ImageFilter::MAX_FOOTPRINT];
    for (auto _ : state) {
        for (const Vector2& p : samples) {
            Abstract::ImageFilter::Footprint r = filter->getFootprint(p, wx, wy);
            benchmark::DoNotOptimize(r);
            // Reads from both weight arrays, so that filling them counts as used work.
            benchmark::DoNotOptimize(wx[0] + wy[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_filterFootprint)->ArgNames({"filter", "mult"})->ArgsProduct({{0, 1, 2, 3}, {1, 2}});

void BM_affinePoint(benchmark::State& state) {
    AffineTm t = AffineTm::rotation(normalize(Dir(1, 2, 3)), 0.5f) * AffineTm::translation(Dir(1, 2, 3));
    std::vector<Pos> points(N);
    for (int i = 0; i < N; ++i) points[i] = Pos(float(i), float(i % 7), float(i % 13));
    for (auto _ : state) {
        // Points are updated in place and drift from pass to pass. The rotation keeps lengths and
        // the translation adds about 3.74 at most, so the values grow slowly and stay finite.
        for (Pos& p : points) p = t * p;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_affinePoint);

void BM_affineProduct(benchmark::State& state) {
    AffineTm a = AffineTm::rotation(normalize(Dir(1, 2, 3)), 0.5f), b = AffineTm::translation(Dir(1, 2, 3));
    for (auto _ : state) {
        // Each product needs the one before it, so this measures a dependent chain. As b only
        // translates, the rotation part of a is kept while its translation grows.
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_affineProduct);

} // namespace
