/*
 * Maps the imageFilter setting to a concrete filter and hands it over ready for getFootprint,
 * owned by the caller.
 */
#include "filters/ImageFilterFactory.h"

#include <memory>

#include "api/Settings.h"
#include "base/Exception.h"
#include "filters/BoxImageFilter.h"
#include "filters/GaussianImageFilter.h"
#include "filters/NoImageFilter.h"
#include "filters/TentImageFilter.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {
// A new filter of kind F with the common set-up.
template <class F>
std::unique_ptr<Abstract::ImageFilter> createInitialised(const Abstract::Settings& settings) {
    auto filter = std::make_unique<F>();
    // A default-constructed filter has a zero half width and an empty region, so its footprints
    // would be empty without this call.
    filter->initFromSettings(settings);
    return filter;
}
} // namespace

std::unique_ptr<Abstract::ImageFilter> createImageFilter(const Abstract::Settings& settings) {
    switch (settings.get(SettingId::IMAGE_FILTER).getInt()) {
    case 0:
        return std::make_unique<NoImageFilter>();
    case 1:
        return createInitialised<BoxImageFilter>(settings);
    case 2:
        // No separate set-up here: the constructor calls initFromSettings itself, because its own
        // constants depend on the half width.
        return std::make_unique<GaussianImageFilter>(settings);
    case 3:
        return createInitialised<TentImageFilter>(settings);
    default:
        NUVELA_STOP("core/ComponentsFactory", 162);
    }
}

} // namespace Nuvela
