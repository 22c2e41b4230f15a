#pragma once
// A frame that the scene or the settings make impossible (a dump of another size, a camera
// that gives no rays, an image that does not fit in memory): shown in the user's words,
// never as an internal fault to report.
#include <stdexcept>

namespace Nuvela {

class RenderRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Nuvela
