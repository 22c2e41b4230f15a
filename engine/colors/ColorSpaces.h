#pragma once
// The six exported colour-space matrices (AffineTm with zero translation) and the colour
// conversions built on them. The stored matrices are constants of the library;
// the derived ones are computed from them in single precision before any code runs.
#include "api/Export.h"
#include "math/AffineTm.h"

namespace Nuvela {

// XYZ to linear sRGB (IEC 61966-2-1, D65).
extern NUVELA_API const AffineTm XYZ2linRGBMatrix;
// Inverse of XYZ2linRGBMatrix.
extern NUVELA_API const AffineTm linRGB2XYZMatrix;
// Wide-gamut working space to XYZ (row 0 holds 0.14157: the working white has X = 0.958604).
extern NUVELA_API const AffineTm linWideRGB2XYZMatrix;
// Inverse of linWideRGB2XYZMatrix.
extern NUVELA_API const AffineTm XYZ2linWideRGBMatrix;
// XYZ2linRGBMatrix x linWideRGB2XYZMatrix.
extern NUVELA_API const AffineTm linWideRGB2linRGBMatrix;
// Inverse of linWideRGB2linRGBMatrix.
extern NUVELA_API const AffineTm linRGB2linWideRGBMatrix;

// Conversions between the colour types (the fourth lane passes through unchanged).
inline Rgb toRgb(const XYZ& c) { return Rgb(XYZ2linRGBMatrix.applyPoint(c.m)); }
inline Rgb toRgb(const WideRGB& c) { return Rgb(linWideRGB2linRGBMatrix.applyPoint(c.m)); }
inline XYZ toXYZ(const Rgb& c) { return XYZ(linRGB2XYZMatrix.applyPoint(c.m)); }
inline XYZ toXYZ(const WideRGB& c) { return XYZ(linWideRGB2XYZMatrix.applyPoint(c.m)); }
inline WideRGB toWideRGB(const Rgb& c) { return WideRGB(linRGB2linWideRGBMatrix.applyPoint(c.m)); }
inline WideRGB toWideRGB(const XYZ& c) { return WideRGB(XYZ2linWideRGBMatrix.applyPoint(c.m)); }

} // namespace Nuvela
