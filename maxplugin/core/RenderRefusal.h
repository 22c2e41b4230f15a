#pragma once
// A frame that the scene or the settings make impossible (a dump of another size, a camera
// that gives no rays, an image that does not fit in memory): shown in the user's words,
// never as an internal fault to report.
#include <stdexcept>
#include <string>
#include <utility>

namespace Nuvela {

class RenderRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A refusal that quotes a line the log holds already (the engine's reason) logs only its own
    // words.
    RenderRefusal(const std::string& shown, std::string logged) : std::runtime_error(shown), logged_(std::move(logged)) {}
    // What the log gets of it.
    const char* logged() const { return logged_.empty() ? what() : logged_.c_str(); }

private:
    std::string logged_;
};

} // namespace Nuvela
