#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "api/Export.h"
#include "base/Stack.h"
#include "base/String.h"
#include "scene/lights/DirectionDistribution.h"

namespace Nuvela {

// Candela table of a photometric file. Angles are in degrees; entry (h, v) of `candela` is at
// h * verticalCount + v. Vertical angle 0 points along -z, 180 along +z; horizontal angles are
// measured from +x towards +y. Exported whole for its type information: the plug-ins own the
// parsed distributions, and a build with the vptr check reads their type.
class NUVELA_API DirectionDistributionImpl : public Abstract::DirectionDistribution {
public:
    // Takes the arrays; counts must match them (both at least 1, angles non-decreasing).
    NUVELA_LOCAL DirectionDistributionImpl(Stack<float>&& verticalAngles, Stack<float>&& horizontalAngles,
                                           Stack<float>&& candela, std::int32_t horizontalCount,
                                           std::int32_t verticalCount);

    NUVELA_LOCAL float eval(const Dir& d) const override;
    NUVELA_LOCAL Pixel getResolution() const override;
    float getAverage() const override { return average; }
    // The largest candela value.
    float getMax() const { return maximum; }

    Stack<float> verticalAngles;
    Stack<float> horizontalAngles;
    Stack<float> candela;
    std::int32_t horizontalCount;
    std::int32_t verticalCount;
    float average;
    float maximum;
};

// Result of a parse: the distribution and the file's keyword text (every line before the TILT
// line, concatenated).
struct IesLight {
    std::unique_ptr<DirectionDistributionImpl> distribution;
    String text;
};

// Reads IES LM-63 photometric files.
class IesParser {
public:
    // Parses the file from the stream's current position. A malformed file throws Exception
    // "Error in IES file" with code 123, whose reason says what is wrong; nothing is returned then.
    NUVELA_API static IesLight parseIesLight(std::istream& stream);

    // Files with more candela values than this are refused.
    static constexpr std::int64_t MAX_VALUES = std::int64_t(1) << 24;
};

} // namespace Nuvela
