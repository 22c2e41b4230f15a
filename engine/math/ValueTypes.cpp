// Emits the exported constants of the value types into the core library. They are inline
// constexpr variables defined in the headers; taking their addresses here makes the library
// carry one exported definition of each, whether or not its own code uses them.
#include "math/ValueTypes.h"

namespace Nuvela {
namespace {

__attribute__((used)) const void* const exportedValueConstants[] = {
    &Dir::UNIT_X, &Dir::UNIT_Y, &Dir::UNIT_Z, &Dir::ZERO, &Dir::ONES, &Dir::NEGATIVE_ONES,
    &Pos::ZERO, &Pos::ONES, &Pos::NEGATIVE_ONES,
    &Vector2::ZERO, &Vector2::ONES, &Vector5::ZERO, &Vector6::ZERO, &Pixel::ZERO,
    &Rgb::BLACK, &Rgb::WHITE, &Rgb::RED, &Rgb::GREEN, &Rgb::BLUE, &Rgb::NOT_A_NUMBER,
    &WideRGB::BLACK, &WideRGB::WHITE, &WideRGB::NOT_A_NUMBER,
    &XYZ::BLACK, &XYZ::WHITE, &XYZ::NOT_A_NUMBER,
    &BsdfComponents::BLACK, &Matrix33::IDENTITY, &AffineTm::IDENTITY,
};

} // namespace
} // namespace Nuvela
