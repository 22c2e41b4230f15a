#pragma once
// The renderer plug-in's own configuration keys, in registration order, and the host objects
// its parameter block keeps: the one place where their ids, keys, types, defaults and limits
// are written (rows as in settings/CoreSettingsTable.h). Ids and keys are stored in scenes and
// .conf files: never renumber or rename a row.

#define NUVELA_PLUGIN_SETTINGS(B, I, F, S, V) \
    B(CUSTOM_MAT_ED,                   160, "medit.custom", false) \
    B(LIGHTS_RENDER_HIDDEN,            165, "lights.renderHidden", false) \
    B(ALPHA_ALWAYS_SOLID,              173, "alphaAlwaysSolid", false) \
    B(LOCK_GUI,                       1042, "lockGui", false) \
    I(UI_MODE,                         159, "ui.Mode", 0, 0, 2) \
    V(COLOR_BACKGROUND,                192, "scene.colorBackground", 1.0f, 1.0f, 1.0f) \
    V(BG_OVER_DIRECT,                  190, "scene.bgOver.direct", 0.0f, 0.0f, 0.0f) \
    V(BG_OVER_REFLECT,                 191, "scene.bgOver.reflect", 0.0f, 0.0f, 0.0f) \
    V(BG_OVER_REFRACT,                 189, "scene.bgOver.refract", 0.0f, 0.0f, 0.0f) \
    B(BG_OVER_USE_DIRECT,              151, "scene.bgOver.useDirect", false) \
    B(BG_OVER_USE_REFLECT,             153, "scene.bgOver.useReflect", false) \
    B(BG_OVER_USE_REFRACT,             172, "scene.bgOver.useRefract", false) \
    B(MB_USE_CAMERA,                  1047, "mb.useCamera", false) \
    B(MB_USE_GEOMETRY,                1048, "mb.useGeometry", false) \
    I(MB_TM_SEGMENTS,                  632, "mb.tmSegments", 16, 1, 50) \
    F(MB_SHUTTER_SPEED,               1040, "mb.shutterSpeed", 50.0f, 0.001f, 999.0f) \
    F(MB_OFFSET,                       634, "mb.offset", 0.0f, -1.0f, 1.0f) \
    I(MB_GEOMETRY_SEGMENTS,            636, "mb.geometrySegments", 4, 1, 50) \
    S(VFB_AUTOSAVE_FILENAME,           178, "vfb.autosave.filename", "C:/autosave") \
    I(VFB_AUTOSAVE_COUNT,              177, "vfb.autosave.count", 10, 0, 9999) \
    I(VFB_AUTOSAVE_FINISHED_COUNT,     181, "vfb.autosave.finished.count", 10, 0, 9999) \
    I(VFB_AUTOSAVE_INTERVAL,           179, "vfb.autosave.interval", 600, 1, 86400) \
    S(VFB_AUTOSAVE_FINISHED_FILENAME,  182, "vfb.autosave.finished.filename", "C:/lastRender") \
    B(VFB_AUTOSAVE_ENABLE,             186, "vfb.autosave.enable", false) \
    B(USE_MAX_BACKGROUND,             1017, "useMaxBackground", false) \
    B(USE_REFLECT_BG_TEXMAP,          1015, "useReflectBgTexmap", true) \
    B(USE_MAIN_BG_TEXMAP,             1013, "useMainBgTexmap", true) \
    B(USE_REFRACT_BG_TEXMAP,          1016, "useRefractBgTexmap", true) \
    B(USE_DIRECT_BG_TEXMAP,           1014, "useDirectBgTexmap", true) \
    B(MTL_OVERRIDE_ENABLED,           1028, "mtlOverrideEnabled", false) \
    B(MTL_OVERRIDE_INCLUDE_MODE,      1029, "mtlOverrideIncludeMode", false) \
    B(DOF_USE,                        1024, "dofUse", false) \
    B(CAMERA_OVERRIDE,                1037, "cameraOverride", false) \
    B(CAMERA_EXPOSURE,                1039, "cameraExposure", false) \
    F(ISO,                            1038, "iso", 100.0f, 0.1f, 1e9f) \
    F(DOF_FILM_WIDTH,                 1022, "dofFilmWidth", 35.0f, 1e-6f, 1e8f) \
    F(DOF_FSTOP,                      1018, "dofFStop", 16.0f, 0.01f, 50.0f) \
    I(BOKEH_TYPE,                     1046, "bokehType", 0, 0, 2) \
    I(DOF_BOKEH_BLADES,               1020, "dofBokehBlades", 6, 3, 128) \
    F(DOF_BOKEH_ROTATION,             1021, "dofBokehRotation", 0.0f, -360.0f, 360.0f) \
    I(DOF_BOKEH_RESOLUTION,           1023, "dofBokehResolution", 500, 10, 2000) \
    F(DOF_FOCAL_DISTANCE,             1009, "dofFocalDistance", 100.0f, 1e-7f, 1e25f) \
    F(MAT_EDITOR_QUALITY,             1027, "matEditorQuality", 1.0f, 0.01f, 99.0f) \
    B(DR_ENABLE,                      1030, "dr.enable", false) \
    S(RESUME_FILENAME,                1031, "resumeFilename", "") \
    I(DR_SYNCH_INTERVAL,              1034, "dr.synchInterval", 60, 1, 999) \
    B(DR_AUTO_DISCOVERY,              1041, "dr.autoDiscovery", false) \
    I(DR_FINAL_WAIT,                  1049, "dr.finalWait", 10, 1, 3600) \
    B(IS_INTERACTIVE,                 1036, "isInteractive", false) \
    B(USE_GLOBAL_MEDIUM,              1043, "useGlobalMedium", false) \
    I(TEXTURES_FILTER,                1045, "textures.filter", 1, 0, 2) \
    S(DR_SLAVES_IP,                   1033, "drSlavesIp", "") \
    S(DR_SLAVES_HOSTNAMES,            1035, "drSlavesHostnames", "")

// Materials, maps and node lists of the renderer's block: H(NAME, id). They have no property;
// without a block the store keeps the maps itself.
#define NUVELA_PLUGIN_HOST_OBJECTS(H) \
    H(OVERRIDE_MTL,               1000) \
    H(BG_TEXMAP,                  1001) \
    H(BG_OVERRIDE_DIRECT_TEXMAP,  1002) \
    H(BG_OVERRIDE_REFLECT_TEXMAP, 1003) \
    H(BOKEH_SHAPE_TEXMAP,         1008) \
    H(OVERRIDE_MTL_EXCLUDE,       1011) \
    H(BG_OVERRIDE_REFRACT_TEXMAP, 1012) \
    H(GLOBAL_MEDIUM,              1044)
