#pragma once
// Ids of the settings that the image filters read.
namespace Nuvela::ImageFilterSettings {

inline constexpr int FILTER = 139;                   // imageFilter (int)
inline constexpr int INTERNAL_RESOLUTION_MULT = 140; // fb.internalResolutionMult (int)
inline constexpr int BLURRING = 141;                 // imagefilter.blurring (float)
inline constexpr int WIDTH = 142;                    // imagefilter.width (float)

} // namespace Nuvela::ImageFilterSettings
