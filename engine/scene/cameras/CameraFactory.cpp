#include "scene/cameras/CameraFactory.h"

#include "api/Settings.h"
#include "scene/cameras/OrthogonalCamera.h"
#include "scene/cameras/PerspCamera.h"
#include "misc/Exception.h"
#include "scene/CameraParams.h"

namespace Nuvela {

Abstract::Camera* createCamera(const Pixel& size, const ImageRegion& region, const CameraParams& d, bool noDof,
                               const Box* sceneBounds) {
    switch (d.projection) {
    case CameraParams::PROJECTION_ORTHOGRAPHIC: return new OrthogonalCamera(size, region, d, sceneBounds);
    case CameraParams::PROJECTION_PERSPECTIVE:
        if (!d.dofEnabled || noDof) return new PerspectiveCamera<NoDof>(size, region, d);
        if (!d.bokehEnabled) return new PerspectiveCamera<CircleDof>(size, region, d);
        if (d.bokehImage.getWidth() * d.bokehImage.getHeight() != 0) return new PerspectiveCamera<ImgBokehDof>(size, region, d);
        return new PerspectiveCamera<BokehDof>(size, region, d);
    default: NUVELA_STOP("core/ComponentsFactory", 110);
    }
}

Abstract::Camera* createCamera(const Abstract::Settings& settings, const CameraParams& d, bool noDof,
                               const Box* sceneBounds) {
    Pixel start, end;
    settings.getImageRegion(start, end);
    return createCamera(settings.getImageSize(), ImageRegion{start.x, start.y, end.x, end.y}, d, noDof, sceneBounds);
}

} // namespace Nuvela
