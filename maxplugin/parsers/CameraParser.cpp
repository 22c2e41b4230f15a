/*
 * Translates the view of a frame, either a camera node or a bare viewport, into the core's camera.
 * parseCamera first lays down the renderer's own settings, then lets the node or view replace what
 * it knows better, and finally settles the sample clamp, the aperture shape and the image region.
 * The shutter interval is shared state: setShutter writes it into RenderParams, and the motion
 * keys are sampled across it, so it has to be set before any key is taken. Both projections work
 * from world-to-camera matrices, one per key, and store world-space points and directions.
 */
#include "parsers/CameraParser.h"

#include <algorithm>
#include <cmath>

#include "Camera.h"
#include "ClassIdTable.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Reporting.h"
#include "Modifier.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "maxApi/MaxMap.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "components/ColorMappingTransform.h"
#include "parsers/SceneParser.h"
#include "parsers/UnreadParams.h"
#include "scene/CameraParams.h"
#include "scene/cameras/Camera.h"
#include "scene/cameras/CameraFactory.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela {

namespace {

// Settings of the renderer read here (their descriptors come with the renderer's parameters).
using namespace PluginSettingId;

// Parameters of the camera modifier.
enum CameraModParam {
    // These numbers are the ids by which the modifier's parameter block is asked for its values,
    // so they have to match the block's own ids and can't be renumbered freely.
    CM_USE_DOF = 100,
    CM_OVERRIDE_TARGET_DIST = 101,
    CM_TARGET_DIST = 102,
    CM_CAMERA_TYPE = 200,
    CM_OVERRIDE_CAMERA_TYPE = 201,
    CM_ISO = 202,
    CM_FSTOP = 203,
    CM_FILM_WIDTH = 204,
    CM_SHUTTER_SPEED = 206,
};

// Film widths are given in millimetres while the scene is measured in system units, so callers
// divide by this. With a centimetre unit the scale is 10, and a 36 mm film becomes 3.6 units. A
// scale that isn't positive falls back to 1, which keeps that division defined.
float millimetresPerUnit() {
    const double mm = GetMasterScale(UNITS_MILLIMETERS);
    return mm > 0.0 ? static_cast<float>(mm) : 1.f;
}

// A renderer setting at the frame's time (the renderer's parameters can be animated); other
// stores and unknown ids as the plain reads answer.
PropertyValue atFrame(const Abstract::Settings& settings, int id, TimeValue t) {
    Interval valid = FOREVER;
    // The unchecked cast relies on animatable() having confirmed the store's type; call this only
    // behind that check.
    return static_cast<const MaxSettings&>(settings).getAtTime(id, t, valid, 0);
}
// True when the store is the plugin's own MaxSettings and the id has a descriptor. The three
// readers below use it to choose between a read at the frame's time and a plain read.
bool animatable(const Abstract::Settings& settings, int id) {
    return dynamic_cast<const MaxSettings*>(&settings) && PropertyDescriptor::get(id);
}
float floatAt(const Abstract::Settings& settings, int id, TimeValue t) {
    return animatable(settings, id) ? atFrame(settings, id, t).getFloat() : settingFloat(settings, id);
}
int intAt(const Abstract::Settings& settings, int id, TimeValue t) {
    return animatable(settings, id) ? atFrame(settings, id, t).getInt() : settingInt(settings, id);
}
bool boolAt(const Abstract::Settings& settings, int id, TimeValue t) {
    return animatable(settings, id) ? atFrame(settings, id, t).getBool() : settingBool(settings, id);
}

void warn(const wchar_t* text) {
    report({Severity::Warning, {}, text, {}, L"Nuvela warning", MB_OK});
}

// Turns a shutter speed, given as one over seconds, into an exposure time and an interval in ticks
// (4800 a second) around the frame time. mbOffset is the share of the exposure that falls after
// the frame. A speed of 50 gives 0.02 s or 96 ticks; with an offset of 0.5 and the frame at tick
// 1000, the shutter opens at 952 and closes at 1048.
void setShutter(RenderParams& params, CameraParams& camera, float shutterSpeed) {
    const float s = 1.f / shutterSpeed;
    camera.shutter = s;
    params.shutterSeconds = s;
    const float t = static_cast<float>(params.time);
    params.shutterOpen = static_cast<TimeValue>(t - (1.f - params.mbOffset) * s * 4800.f);
    params.shutterClose = static_cast<TimeValue>(t + params.mbOffset * s * 4800.f);
}

Pos toPos(const Point3& p) { return Pos(p.x, p.y, p.z); }

// A vector of length zero gives Dir::ZERO instead of a division by zero.
Dir normalised(const Point3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.f ? Dir(v.x / l, v.y / l, v.z / l) : Dir::ZERO;
}

// Stores one value as a constant and several as motion keys, with the first key also kept as the
// plain value. The list must hold at least one entry, since values[0] is read either way.
template <class T>
void assign(AnimatedValue<T>& field, const std::vector<T>& values) {
    // Keys from an earlier fill are dropped first; otherwise a field that is constant now would
    // still carry them.
    field.keys.resize(0);
    if (values.size() == 1) {
        field.value = values[0];
    } else {
        field.setKeys(values.data(), static_cast<int>(values.size()));
        field.value = values[0];
    }
}

// Lays the modifier's values over the camera that cameraFromNode has begun to fill. The shutter
// speed is not handled here, because cameraFromNode needs it earlier to place its motion keys.
// Without a parameter block the camera stays as it was.
void applyCameraMod(Modifier* mod, RenderParams& params, bool motion, CameraParams& camera) {
    IParamBlock2* pb = mod->GetParamBlock(0);
    if (!pb) return;
    const TimeValue t = params.time;
    camera.iso = pb->GetFloat(CM_ISO, t);
    camera.filmWidth = pb->GetFloat(CM_FILM_WIDTH, t) / millimetresPerUnit();
    camera.fStop = pb->GetFloat(CM_FSTOP, t);
    if (pb->GetInt(CM_OVERRIDE_CAMERA_TYPE, t)) {
        const int type = pb->GetInt(CM_CAMERA_TYPE, t);
        // The raw type number is parked in the projection field; cameraFromNode reads it back and
        // switches on it, and the fill functions then write the final projection.
        camera.projection = static_cast<std::uint8_t>(type);
    }
    camera.dofEnabled = pb->GetInt(CM_USE_DOF, t) != 0;
    if (pb->GetInt(CM_OVERRIDE_TARGET_DIST, 0)) {
        // The distance gets keys whenever the camera itself does, at the same n + 1 times as the
        // transforms, so that key i means the same moment in each list.
        if (motion) {
            const int n = params.tmSegments;
            std::vector<float> keys;
            for (int i = 0; i <= n; ++i)
                keys.push_back(pb->GetFloat(CM_TARGET_DIST, motionKeyTime(i, n, params.shutterOpen, params.shutterClose)));
            assign(camera.focalDist, keys);
        } else {
            camera.focalDist = AnimatedValue<float>(pb->GetFloat(CM_TARGET_DIST, t));
        }
    }
}

} // namespace

void applyGlobalCameraSettings(RenderParams& params, const Abstract::Settings& settings, CameraParams& camera) {
    const TimeValue t = params.time;
    camera.dofEnabled = boolAt(settings, DOF_USE, t);
    camera.filmWidth = floatAt(settings, DOF_FILM_WIDTH, t) / millimetresPerUnit();
    camera.fStop = floatAt(settings, DOF_FSTOP, t);
    camera.exposureEnabled = settingBool(settings, CAMERA_EXPOSURE);
    camera.iso = floatAt(settings, ISO, t);
    setShutter(params, camera, floatAt(settings, MB_SHUTTER_SPEED, t));
}

// Walks down through nested derived objects, searching each one's modifiers from index 0, and ends
// at the first object that is not a derived one. A null node gives null.
Modifier* findCameraMod(INode* node) {
    ::Object* object = node ? node->GetObjectRef() : nullptr;
    while (object && object->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
        auto* derived = dynamic_cast<IDerivedObject*>(object);
        if (!derived) break;
        for (int i = 0; i < derived->NumModifiers(); ++i) {
            Modifier* mod = derived->GetModifier(i);
            // A modifier with either of these two flags set is passed over and the search goes on
            // below it.
            if (mod && mod->ClassID() == ClassIdTable::CameraMod && !mod->TestAFlag(0x200) && !mod->TestAFlag(0x20)) return mod;
        }
        object = derived->GetObjRef();
    }
    return nullptr;
}

// A camera key in world space: the eye, the point straight ahead at the distance of the world
// origin (at least 0.001) and the camera-to-world transform.
struct CameraFrame {
    Matrix3 toWorld;
    float distance;
    Point3 eye, target;
};

CameraFrame cameraFrame(const Matrix3& worldToCamera) {
    const Point3 tr = worldToCamera.GetTrans();
    CameraFrame f;
    // The translation of a world-to-camera matrix is the world origin seen from the camera, so its
    // length is the camera's distance from that origin: 5 for an unscaled camera at (3, 4, 0). The
    // floor of 0.001 keeps eye and target apart for a camera standing on the origin, where the
    // directions derived from them would otherwise vanish.
    f.distance = std::max(0.001f, std::sqrt(tr.x * tr.x + tr.y * tr.y + tr.z * tr.z));
    f.toWorld = Inverse(worldToCamera);
    f.eye = Point3(0.f, 0.f, 0.f) * f.toWorld;
    f.target = Point3(0.f, 0.f, -f.distance) * f.toWorld;
    return f;
}

// Expects as many field-of-view keys as matrices. Each matrix yields the eye, a target ahead of it
// and the camera's x and y axes in world space.
void fillPerspectiveKeys(CameraParams& camera, const std::vector<Matrix3>& worldToCamera, const std::vector<float>& fov) {
    camera.projection = CameraParams::PROJECTION_PERSPECTIVE;
    assign(camera.fov, fov);
    std::vector<Pos> origin, target;
    std::vector<Dir> xv, yv;
    for (const Matrix3& m : worldToCamera) {
        const CameraFrame f = cameraFrame(m);
        const float d = f.distance;
        const Point3 w0 = f.eye, w1 = f.target;
        // Both points lie in the target's plane, shifted by d along the camera's x and y, so
        // subtracting the target leaves just the axis directions.
        const Point3 w2 = Point3(d, 0.f, -d) * f.toWorld, w3 = Point3(0.f, d, -d) * f.toWorld;
        origin.push_back(toPos(w0));
        target.push_back(toPos(w1));
        xv.push_back(normalised(w2 - w1));
        yv.push_back(normalised(w3 - w1));
    }
    assign(camera.origin, origin);
    assign(camera.target, target);
    assign(camera.xVect, xv);
    assign(camera.yVect, yv);
}

void fillOrthoKeys(CameraParams& camera, const std::vector<Matrix3>& worldToCamera, float width) {
    camera.projection = CameraParams::PROJECTION_ORTHOGRAPHIC;
    std::vector<Pos> origin, target;
    std::vector<Dir> up;
    std::vector<float> widths, aspects;
    for (const Matrix3& m : worldToCamera) {
        const CameraFrame f = cameraFrame(m);
        const float d = f.distance;
        const Point3 w0 = f.eye, w1 = f.target;
        const Point3 w2 = Point3(0.f, d, 0.f) * f.toWorld, w3 = Point3(d, 0.f, 0.f) * f.toWorld;
        origin.push_back(toPos(w0));
        target.push_back(toPos(w1));
        up.push_back(normalised(w2 - w0));
        const Point3 side = w3 - w0;
        // The length of side is d times any scale in the camera-to-world transform, so dividing by
        // 2d leaves half the width times that scale. With d = 5, no scale and a width of 800, the
        // stored value is 5 * 800 / 10 = 400.
        widths.push_back(std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z) * width / (2.f * d));
        aspects.push_back(1.f);
    }
    assign(camera.origin, origin);
    assign(camera.target, target);
    assign(camera.orthoUp, up);
    assign(camera.orthoWidth, widths);
    assign(camera.orthoPixelAspect, aspects);
}

// A view has a single matrix, so the camera it gives is constant over the shutter. The focal
// distance is not touched and stays as the caller set it.
void cameraFromView(const ViewParams& view, CameraParams& camera) {
    if (view.projType == PROJ_PERSPECTIVE) {
        fillPerspectiveKeys(camera, {view.affineTM}, {view.fov});
    } else if (view.projType == PROJ_PARALLEL) {
        camera.viewportOrtho = true;
        // At a zoom of 1 the full width is 800 units, of which fillOrthoKeys stores half.
        fillOrthoKeys(camera, {view.affineTM}, view.zoom * 400.f * 2.f);
    } else {
        NUVELA_STOP("parsers/CameraParser", 99);
    }
}

void cameraFromViewExp(ViewExp& view, CameraParams& camera) {
    Matrix3 worldToView;
    view.GetAffineTM(worldToView);
    if (view.IsPerspView()) {
        camera.focalDist = AnimatedValue<float>(view.GetFocalDist());
        fillPerspectiveKeys(camera, {worldToView}, {view.GetFOV()});
    } else {
        camera.viewportOrtho = true;
        // The width is fixed here, so a change in the visible extent can only come through the
        // scale of the view's matrix.
        fillOrthoKeys(camera, {worldToView}, 800.f);
    }
}

void cameraFromNode(INode* viewNode, RenderParams& params, CameraParams& camera) {
    const TimeValue time = params.time;
    auto* cam = dynamic_cast<CameraObject*>(viewNode->EvalWorldState(time, TRUE).obj);
    if (!cam) {
        // A view node that is not a camera (a light looked through): the viewport's own view.
        cameraFromView(params.viewParams, camera);
        return;
    }
    // Brings the target distance up to date for this time before GetTDist is read below.
    cam->UpdateTargDistance(time, viewNode);
    reportUnreadParameters(cam, L"Camera", viewNode->GetName(), time);
    Modifier* mod = findCameraMod(viewNode);
    // The modifier's shutter speed replaces the global one before the motion test and the key
    // times, which both depend on the interval it sets.
    if (mod)
        if (IParamBlock2* pb = mod->GetParamBlock(0)) setShutter(params, camera, pb->GetFloat(CM_SHUTTER_SPEED, time));
    Interval validity = cam->ObjectValidity(time);
    Interval tmValid = FOREVER;
    const Matrix3 objTm = viewNode->GetObjTMAfterWSM(time, &tmValid);
    validity = validity & tmValid;
    std::vector<Matrix3> transforms;
    std::vector<float> fovs;
    // Keys are made only if the camera or its transform changes within the shutter. If the
    // validity around the frame time covers both the opening and the closing, one constant key is
    // enough. A segment count of at least 1 is also required.
    const bool motion =
        !(validity.InInterval(params.shutterOpen) && validity.InInterval(params.shutterClose)) && params.mbUseCamera && params.tmSegments >= 1;
    if (motion) {
        const int n = params.tmSegments;
        std::vector<float> focal;
        // n segments have n + 1 ends, so 2 segments give 3 keys: one at each end of the shutter
        // interval and one between.
        for (int i = 0; i <= n; ++i) {
            const TimeValue t = motionKeyTime(i, n, params.shutterOpen, params.shutterClose);
            transforms.push_back(Inverse(viewNode->GetObjTMAfterWSM(t)));
            fovs.push_back(cam->GetFOV(t));
            focal.push_back(cam->GetTDist(t));
        }
        assign(camera.focalDist, focal);
    } else {
        transforms.push_back(Inverse(objTm));
        fovs.push_back(cam->GetFOV(time));
        camera.focalDist = AnimatedValue<float>(cam->GetTDist(time));
    }
    if (cam->GetManualClip()) {
        camera.clipNear = cam->GetClipDist(time, CAM_HITHER_CLIP);
        camera.clipFar = cam->GetClipDist(time, CAM_YON_CLIP);
    }
    // The numbers follow the modifier's camera types as the switch below reads them: 0 is
    // orthographic, 1 perspective. Storing the node's own type first means that a modifier without
    // a type override leaves it in force.
    int projection = cam->IsOrtho() ? 0 : 1;
    camera.projection = static_cast<std::uint8_t>(projection);
    if (mod) {
        applyCameraMod(mod, params, motion, camera);
        projection = camera.projection;
    }
    switch (projection) {
    case 0:
        // Set apart from the viewport paths, which raise this flag for their parallel views.
        camera.viewportOrtho = false;
        fillOrthoKeys(camera, transforms, 2.f * cam->GetTDist(time) * std::tan(cam->GetFOV(time)));
        // The width's field of view goes along, for the core to name when it refuses the width.
        assign(camera.fov, fovs);
        break;
    case 1:
        fillPerspectiveKeys(camera, transforms, fovs);
        break;
    case 2:
    case 3:
    case 4:
        warn(L"Warning: camera type overrides not yet implemented");
        // The core knows perspective and orthographic projections only.
        fillPerspectiveKeys(camera, transforms, fovs);
        break;
    default:
        NUVELA_STOP("parsers/CameraParser", 86);
    }
    // The frames aim at a point of their own ahead of the eye: a target beyond the traced space
    // goes to the core as it is, which refuses the camera for it.
    if (INode* target = viewNode->GetTarget()) {
        // This has to come after the fill functions, since they write the target too. A coordinate
        // equal to the limit already counts as beyond it.
        const Point3 p = target->GetNodeTM(time).GetTrans();
        const float far = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        if (!(far < CAMERA_MAX_COORDINATE)) camera.target = AnimatedValue<Pos>(toPos(p));
    }
}

// Renders the map into a square image, sampling once at each pixel's centre. An empty result is
// the signal by which parseCamera leaves the bokeh off.
void rasterizeBokehImage(Texmap* map, Bitmap<Rgb, 1>& image, int resolution, TimeValue t) {
    image.setSize(0, 0);
    if (!map || resolution < 1) return;
    image.setSize(resolution, resolution);
    Interval valid = FOREVER;
    // The map has to be updated for this time before it is evaluated.
    map->Update(t, valid);
    UvwContext context;
    context.time = t;
    const float n = static_cast<float>(resolution);
    bool lit = false;
    for (int i = 0; i < resolution; ++i)
        for (int j = 0; j < resolution; ++j) {
            // For a resolution of 4, pixel (0, 0) samples u = 1 - 0.125 = 0.875 and v = 0.125.
            context.uvw = Point3(1.f - (static_cast<float>(j) + 0.5f) / n, (static_cast<float>(i) + 0.5f) / n, 0.f);
            const AColor c = map->EvalColor(context);
            // Written as a negated range so that NaN fails it as well as negative and huge values.
            // One bad channel turns the whole pixel black.
            const auto bad = [](float v) { return !(v >= 0.f && v <= 1e20f); };
            const Rgb value = bad(c.r) || bad(c.g) || bad(c.b) ? Rgb::BLACK : Rgb(c.r, c.g, c.b);
            image(j, i) = value;
            lit = lit || (value.r + value.g + value.b) / 3.f > 0.01f;
        }
    if (!lit) image.setSize(0, 0);
}

namespace {
// Converts the sample limit of the settings into the core's scale. With a limit of 10, a colour
// mapping gain of 2 and an exposure factor of 0.25 (so an exposure of 4), the result is 10 / (2 *
// 4) = 1.25. A limit below 1e-6 gives 0.
float sampleClampOf(const Abstract::Settings& settings, const CameraParams& camera) {
    // As the path tracer scales its limit: by the colour mapping's gain and the exposure.
    const float limit = settingFloat(settings, SettingId::MAX_PT_SAMPLE_INTENSITY);
    if (limit < 1e-6f) return 0.f;
    float exposure = 1.f;
    if (camera.exposureEnabled && camera.projection == CameraParams::PROJECTION_PERSPECTIVE) {
        const float k = Abstract::Camera::exposureFactor(camera);
        if (k > 0.f) exposure = 1.f / k;
    }
    const float gain = ColorMappingTransform::fromSettings(settings).meanRowLength;
    // The floors keep a gain or exposure near zero from blowing up the quotient.
    return limit / (std::max(gain, 1e-6f) * std::max(exposure, 1e-6f));
}
} // namespace

// Zeroes all four bounds, so that a region set for an earlier frame does not linger in the
// settings.
void clearImageRegion(Abstract::Settings& settings) {
    for (int id : {SettingId::IMAGE_REGION_START_X, SettingId::IMAGE_REGION_START_Y, SettingId::IMAGE_REGION_END_X,
                   SettingId::IMAGE_REGION_END_Y})
        settings.set(id, PropertyValue(0));
}

void parseCamera(RenderParams& params, RenderContext& context) {
    Abstract::Settings& settings = *context.settings;
    CameraParams& camera = context.scene->getCamera();
    // A starting value for views that bring no distance of their own; a camera node replaces it
    // with its target distance.
    camera.focalDist = AnimatedValue<float>(floatAt(settings, DOF_FOCAL_DISTANCE, params.time));
    // Must run before the node is read, because it sets the shutter interval that the node's
    // motion keys are taken over.
    applyGlobalCameraSettings(params, settings, camera);
    if (params.viewNode)
        cameraFromNode(params.viewNode, params, camera);
    else
        cameraFromView(params.viewParams, camera);
    // Applied a second time, the global values win over those the camera modifier has just
    // written.
    if (settingBool(settings, CAMERA_OVERRIDE)) applyGlobalCameraSettings(params, settings, camera);
    // Reads the exposure, film and projection values, so it waits until the node, the modifier and
    // the override have all had their say.
    params.sampleClamp = sampleClampOf(settings, camera);

    // The scene and its camera can be kept from one frame to the next, so the aperture of the
    // previous frame is cleared before the type is looked at.
    camera.bokehEnabled = false;
    camera.bokehImage.setSize(0, 0);
    const int bokehType = intAt(settings, BOKEH_TYPE, params.time);
    if (bokehType == 1) {
        camera.bokehEnabled = true;
        camera.bokehBlades = intAt(settings, DOF_BOKEH_BLADES, params.time);
        camera.bokehRotation = floatAt(settings, DOF_BOKEH_ROTATION, params.time);
    } else if (bokehType == 2) {
        // The shape map is read from the renderer's own parameter block; without a renderer or a
        // map the image stays empty and the bokeh off.
        IParamBlock2* pb = params.renderer ? params.renderer->GetParamBlock(0) : nullptr;
        Texmap* shape = pb ? pb->GetTexmap(BOKEH_SHAPE_TEXMAP, params.time) : nullptr;
        rasterizeBokehImage(shape, camera.bokehImage, intAt(settings, DOF_BOKEH_RESOLUTION, params.time), params.time);
        camera.bokehEnabled = camera.bokehImage.getWidth() > 0;
    }

    // The host counts region rows from the bottom, as the frame buffer stores its rows.
    const RendParams& rp = params.rendParams;
    const FrameRendParams& fp = params.frameParams;
    const int w = rp.width, h = rp.height;
    switch (rp.rendType) {
    case RENDTYPE_NORMAL:
        clearImageRegion(settings);
        break;
    case RENDTYPE_REGION:
        settings.set(SettingId::IMAGE_REGION_START_X, PropertyValue(fp.regxmin));
        settings.set(SettingId::IMAGE_REGION_START_Y, PropertyValue(fp.regymin));
        settings.set(SettingId::IMAGE_REGION_END_X, PropertyValue(fp.regxmax));
        settings.set(SettingId::IMAGE_REGION_END_Y, PropertyValue(fp.regymax));
        break;
    case RENDTYPE_BLOWUP:
    case RENDTYPE_REGIONCROP:
        // Here the region becomes a part of the film, as fractions of the output size, and the
        // pixel region is cleared. A left edge at 480 in a width of 1920 gives 0.25. The casts
        // come before the division, as whole numbers would round such a fraction down to 0.
        camera.filmRegionMin = Vector2(static_cast<float>(fp.regxmin) / static_cast<float>(w),
                                       static_cast<float>(fp.regymin) / static_cast<float>(h));
        camera.filmRegionMax = Vector2(static_cast<float>(fp.regxmax) / static_cast<float>(w),
                                       static_cast<float>(fp.regymax) / static_cast<float>(h));
        clearImageRegion(settings);
        break;
    default:
        warn(L"Warning: unsupported render mode.\nRendering as \"View\".");
        clearImageRegion(settings);
        break;
    }
}

} // namespace Nuvela
