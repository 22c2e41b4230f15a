/*
 * Turns the image filter setting into a new filter object, which the caller owns. Box and tent
 * filters get their common set-up after construction, the Gaussian one takes the settings in its
 * constructor, and the filter for 0 needs none.
 */
#include "misc/filters/ImageFilterFactory.h"

#include "api/Settings.h"
#include "misc/Exception.h"
#include "misc/filters/BoxImageFilter.h"
#include "misc/filters/GaussianImageFilter.h"
#include "misc/filters/NoImageFilter.h"
#include "misc/filters/TentImageFilter.h"
#include "misc/SettingIds.h"

namespace Nuvela {

namespace {
// A new filter of kind F with the common set-up (deleted again if the set-up throws).
template <class F>
Abstract::ImageFilter* createInitialised(const Abstract::Settings& settings) {
    F* filter = new F();
    try {
        filter->initFromSettings(settings);
    } catch (...) {
        delete filter;
        throw;
    }
    return filter;
}
} // namespace

Abstract::ImageFilter* createImageFilter(const Abstract::Settings& settings) {
    switch (settings.get(SettingId::IMAGE_FILTER).getInt()) {
    case 0:
        return new NoImageFilter();
    case 1:
        return createInitialised<BoxImageFilter>(settings);
    case 2:
        return new GaussianImageFilter(settings);
    case 3:
        return createInitialised<TentImageFilter>(settings);
    default:
        // Values outside 0 to 3 throw code 123 with the text
        // STOP@NuvelaCore\core\ComponentsFactory(162); both arguments are fixed parts of that
        // message.
        NUVELA_STOP("core/ComponentsFactory", 162);
    }
}

} // namespace Nuvela
