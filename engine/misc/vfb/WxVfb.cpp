#include "misc/vfb/WxVfb.h"

namespace Nuvela {

WxVfb::WxVfb(ICore* core) : core_(core) {}

} // namespace Nuvela
