#include "colors/ColorSpaces.h"

#include "colors/ColorMatrixMath.h"

namespace Nuvela {

using namespace ColorMatrixMath;

// The stored matrices are constexpr here so that the derived ones are constant-initialised
// (single-precision arithmetic at compile time): all six are ready before any code of the
// library runs, whatever the order of static initialisation.
namespace {
constexpr AffineTm kXYZ2linRGB{3.2406f, -1.5372f, -0.4986f, 0.0f,
                               -0.9689f, 1.8758f, 0.0415f, 0.0f,
                               0.0557f, -0.2040f, 1.0570f, 0.0f};
constexpr AffineTm kLinWideRGB2XYZ{0.7161046f, 0.1009296f, 0.14157f, 0.0f,
                                   0.2581874f, 0.7249378f, 0.0168748f, 0.0f,
                                   0.0f, 0.0517813f, 0.7734287f, 0.0f};
constexpr AffineTm kLinWideRGB2linRGB = multiply(kXYZ2linRGB, kLinWideRGB2XYZ);
} // namespace

constinit const AffineTm XYZ2linRGBMatrix = kXYZ2linRGB;
constinit const AffineTm linRGB2XYZMatrix = invert(kXYZ2linRGB);
constinit const AffineTm linWideRGB2XYZMatrix = kLinWideRGB2XYZ;
constinit const AffineTm XYZ2linWideRGBMatrix = invert(kLinWideRGB2XYZ);
constinit const AffineTm linWideRGB2linRGBMatrix = kLinWideRGB2linRGB;
constinit const AffineTm linRGB2linWideRGBMatrix = invert(kLinWideRGB2linRGB);

} // namespace Nuvela
