#pragma once
// createImageFilter (RenderSession::createImageFilter, as a free factory).
#include <memory>

#include "filters/ImageFilter.h"

namespace Nuvela {

// A new filter by the setting imageFilter (id 139): 0 NoImageFilter,
// 1 BoxImageFilter and 3 TentImageFilter (each set up with initFromSettings),
// 2 GaussianImageFilter; any other value throws the STOP exception of core/ComponentsFactory,
// line 162. Allocation failure throws the standard bad-allocation exception.
std::unique_ptr<Abstract::ImageFilter> createImageFilter(const Abstract::Settings& settings);

} // namespace Nuvela
