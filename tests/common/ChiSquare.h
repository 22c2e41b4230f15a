#pragma once
// Pearson's chi-square test of binned samples against expected counts: the one test every
// sampling check holds a sampler's output against its density with.
//
// Cells expecting fewer than 5 samples are pooled into one cell (dropped when the pool expects
// fewer than 5 too); a pool expecting that few but holding more than 20 samples fails outright,
// since the sampler puts samples where the density says there are almost none. The statistic is
// held against the upper quantile of the chi-square distribution at CHI_SQUARE_SIGNIFICANCE
// (Wilson-Hilferty approximation), with one degree of freedom less than the cells counted. A
// test that makes k such checks of one kind passes CHI_SQUARE_SIGNIFICANCE / k to each.
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace Nuvela::Testing {

// A correct sampler fails one check in a thousand fixed seeds.
inline constexpr double CHI_SQUARE_SIGNIFICANCE = 1e-3;

// Upper tail probability of the chi-square distribution with dof degrees of freedom at x.
inline double chiSquareTail(double x, int dof) {
    const double k = dof;
    const double z = (std::cbrt(x / k) - (1.0 - 2.0 / (9.0 * k))) / std::sqrt(2.0 / (9.0 * k));
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

// The x whose upper tail probability is `significance`.
inline double chiSquareQuantile(int dof, double significance = CHI_SQUARE_SIGNIFICANCE) {
    // Normal quantile by bisection of its tail.
    double lo = 0.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (0.5 * std::erfc(mid / std::sqrt(2.0)) > significance ? lo : hi) = mid;
    }
    const double k = dof, z = 0.5 * (lo + hi);
    const double t = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
    return k * t * t * t;
}

struct ChiSquare {
    double statistic = 0.0;
    double limit = 0.0;  // the quantile the statistic must stay below
    double pValue = 1.0;
    double observedTotal = 0.0, expectedTotal = 0.0;
    int cells = 0;  // cells counted, the pool included
    int dof = 1;
    bool passed() const { return statistic < limit; }
};

inline std::ostream& operator<<(std::ostream& out, const ChiSquare& r) {
    return out << "chi-square " << r.statistic << " (limit " << r.limit << ", p " << r.pValue << ", " << r.dof
               << " dof), observed " << r.observedTotal << ", expected " << r.expectedTotal;
}

template <class Count>
ChiSquare chiSquareTest(const std::vector<Count>& observed, const std::vector<double>& expected,
                        double significance = CHI_SQUARE_SIGNIFICANCE) {
    ChiSquare r;
    double pooledO = 0.0, pooledE = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const double o = static_cast<double>(observed[i]), e = expected[i];
        r.observedTotal += o;
        r.expectedTotal += e;
        if (e < 5.0) {
            pooledO += o;
            pooledE += e;
            continue;
        }
        r.statistic += (o - e) * (o - e) / e;
        ++r.cells;
    }
    if (pooledE >= 5.0) {
        r.statistic += (pooledO - pooledE) * (pooledO - pooledE) / pooledE;
        ++r.cells;
    } else if (pooledO > 20.0) {
        r.statistic = std::numeric_limits<double>::infinity();
    }
    r.dof = r.cells > 1 ? r.cells - 1 : 1;
    r.limit = chiSquareQuantile(r.dof, significance);
    r.pValue = chiSquareTail(r.statistic, r.dof);
    return r;
}

// Against equal expected counts in every cell.
template <class Count>
ChiSquare chiSquareUniform(const std::vector<Count>& observed, double significance = CHI_SQUARE_SIGNIFICANCE) {
    double total = 0.0;
    for (const Count& c : observed) total += static_cast<double>(c);
    return chiSquareTest(observed, std::vector<double>(observed.size(), total / static_cast<double>(observed.size())), significance);
}

} // namespace Nuvela::Testing
