#pragma once
#include "api/ICore.h"

namespace Nuvela {

// The core's frame buffer window object. This build has no window: it is never shown.
class NUVELA_API WxVfb final : public IWxVfb {
public:
    explicit WxVfb(ICore* core);

    bool isShown() const override { return false; }
    ICore* core() const { return core_; }

private:
    ICore* core_;
};

} // namespace Nuvela
