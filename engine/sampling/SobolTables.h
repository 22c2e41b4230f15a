#pragma once
// Published Sobol tables, generated at build time from the data files (see NOTICES.md).
#include <cstdint>

namespace Nuvela::SobolTables {

// Columns per dimension (32-bit generator matrices) and per resolution (interval matrices).
inline constexpr int COLUMNS = 52;
// Dimensions of the generator matrices.
inline constexpr int DIMENSIONS = 1024;
// Rows of the van der Corput-Sobol interval matrices (resolution m = 1..25, row m - 1).
inline constexpr int VDC_RESOLUTIONS = 25;
// Rows of their inverses (m = 1..26).
inline constexpr int VDC_INV_RESOLUTIONS = 26;

// Sobol generator matrices for 32-bit output: column j of dimension d at 52 d + j. Column j
// contributes when bit j of the sample index is set.
extern const std::uint32_t MATRICES_32[DIMENSIONS * COLUMNS];
// Interval matrices for enumerating the Sobol points inside an elementary interval: row m - 1,
// column j at 52 (m - 1) + j.
extern const std::uint64_t VDC_MATRICES[VDC_RESOLUTIONS * COLUMNS];
// Their inverses, same layout.
extern const std::uint64_t VDC_MATRICES_INV[VDC_INV_RESOLUTIONS * COLUMNS];

} // namespace Nuvela::SobolTables
