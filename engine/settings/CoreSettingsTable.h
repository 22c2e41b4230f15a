/*
 * Keeps the built-in settings as a single macro list that emits no code by itself: whoever expands
 * it passes five macros, one for each row type, and gets one expansion per row from top to bottom.
 * Row order therefore becomes the order of the descriptor table and of the registry positions that
 * getNth answers. Lookups by id or key scan the registry in that order and stop at the first
 * match, so ids may have gaps and need no sorting, but a repeated id or key would hide the later
 * row.
 */
#pragma once
// The library's own configuration keys, in registration order: the one place where a key's
// id, text, type, default and limits are written. SettingIds.h names the ids, SettingInfo.h
// turns the rows into descriptors and tables.
//
// Each row is one of
//   B(NAME, id, "key", default)                 bool
//   I(NAME, id, "key", default, minimum, maximum) int
//   F(NAME, id, "key", default, minimum, maximum) float
//   S(NAME, id, "key", "default")               text
//   V(NAME, id, "key", x, y, z)                 colour or vector
// Ids and keys are stored in scenes and .conf files: never renumber or rename a row.

// An unbounded float limit.
#define NUVELA_SETTING_INF __builtin_huge_valf()

#define NUVELA_CORE_SETTINGS(B, I, F, S, V) \
    B(EXPORT_ONLY,                     123, "exportOnly", false) \
    B(GI_SAVE_SECONDARY,               131, "gi.saveSecondary", false) \
    B(GI_LOAD_SECONDARY,               132, "gi.loadSecondary", false) \
    B(LOW_THREAD_PRIORITY,             137, "lowThreadPriority", true) \
    B(VFB_SHOW_BUCKET_ORDER,           138, "vfb.showBucketOrder", false) \
    B(DO_SHADING,                      805, "doShading", true) \
    B(DO_AA,                           176, "doAa", true) \
    I(RENDERER,                        120, "renderer", 2, 0, 6) \
    I(ACCELERATION_STRUCTURE,          101, "accelerationStructure", 5, 0, 5) \
    I(GI_PRIMARY_SOLVER,               102, "gi.primarySolver", 1, 0, 5) \
    I(GI_SECONDARY_SOLVER,             103, "gi.secondarySolver", 1, 0, 4) \
    I(IMAGE_FILTER,                    139, "imageFilter", 0, 0, 3) \
    I(LIGHTS_SOLVER,                   804, "lights.solver", 1, 0, 2) \
    I(ENVIRO_SOLVER,                   154, "enviroSolver", 0, 0, 2) \
    I(EMBREE_TRIANGLES,                166, "embree.triangles", 0, 0, 2) \
    I(RANDOM_SAMPLER,                  174, "random.sampler", 3, 0, 7) \
    I(PROGRESSIVE_MAX_PASSES,          144, "progressive.maxPasses", 0, 0, 9999) \
    I(PROGRESSIVE_TIME_LIMIT,          136, "progressive.timeLimit", 0, 0, 864000000) \
    F(LIGHTS_AREA_SAMPLES_MULT,        108, "lights.areaSamplesMult", 1.0f, 0.0001f, 100.0f) \
    I(LIGHTS_ENV_RESOLUTION,           114, "lights.env.resolution", 1000, 1, 100000) \
    I(PATHTRACING_SAMPLES,             109, "pathtracingSamples", 16, 1, 64) \
    I(LIGHTS_AREA_METHOD,              128, "lights.areaMethod", 1, 0, 1) \
    I(RAYCASTER_MAX_DEPTH,             117, "raycaster.maxDepth", 25, 1, 100) \
    I(BUFFER_UPDATE_INTERVAL,          118, "buffer.updateInterval", 1000, 0, 3600000) \
    I(IMAGE_REGION_START_X,            124, "image.region.startX", 0, 0, 10000000) \
    I(IMAGE_REGION_START_Y,            125, "image.region.startY", 0, 0, 10000000) \
    I(IMAGE_REGION_END_X,              126, "image.region.endX", 0, 0, 10000000) \
    I(IMAGE_REGION_END_Y,              127, "image.region.endY", 0, 0, 10000000) \
    I(IMAGE_WIDTH,                     110, "image.width", 640, 1, 10000000) \
    I(IMAGE_HEIGHT,                    111, "image.height", 480, 1, 10000000) \
    S(GI_PRIMARY_FILE,                 134, "gi.primaryFile", "C:/primaryGI.ngd") \
    S(GI_SECONDARY_FILE,               135, "gi.secondaryFile", "C:/secondaryGI.ngd") \
    I(IMAGE_BUCKET_SIZE,               112, "image.bucketSize", 32, 1, 1024) \
    V(COLOR_EXIT,                      193, "color.exit", 0.0f, 0.0f, 1.0f) \
    I(FB_INTERNAL_RESOLUTION_MULT,     140, "fb.internalResolutionMult", 1, 1, 4) \
    F(IMAGEFILTER_WIDTH,               142, "imagefilter.width", 1.5f, 1.0f, 3.0f) \
    F(IMAGEFILTER_BLURRING,            141, "imagefilter.blurring", 0.5f, 0.0f, 1.0f) \
    F(SYSTEM_MAX_NORMAL_DEV,           143, "system.maxNormalDev", 0.55f, 0.001f, 2.0f) \
    I(PROGRESSIVE_RECALCULATE_EVERY,   146, "progressive.recalculateEvery", 0, 0, 999) \
    F(PROGRESSIVE_ADAPTIVITY,          147, "progressive.adaptivity", 0.0f, 0.0f, 99.0f) \
    F(MAX_PT_SAMPLE_INTENSITY,         148, "maxPtSampleIntensity", 0.0f, 0.0f, 99999.0f) \
    F(SUBDIV_ENVIRO_THRESHOLD,         155, "subdivEnviroThreshold", 0.005f, 0.0f, 1.0f) \
    F(LIGHTS_TEXTURED_RESOLUTION,      156, "lights.texturedResolution", 0.3f, 0.0001f, 99.0f) \
    I(RANDOM_SEED,                     175, "random.seed", 1234, 0, 2147483647) \
    I(NUM_THREADS,                     183, "numThreads", 0, 0, 128) \
    F(LIGHT_SOLVER_LOCAL_FRAC,         187, "lightSolver.localFrac", 0.33f, 0.0f, 1.0f) \
    F(LIGHT_SOLVER_GLOBAL_FRAC,        188, "lightSolver.globalFrac", 0.33f, 0.0f, 1.0f) \
    F(PORTALS_SAMPLE_AMOUNT,           195, "portals.sampleAmount", 0.75f, 0.0f, 1.0f) \
    F(SHADOW_BIAS,                     196, "shadowBias", -6.07f, -8.0f, -2.0f) \
    B(RESUME_RENDERING,                197, "resumeRendering", false) \
    I(INSTANCE_MIN_SIZE,                14, "instance.minSize", 50000, 1, 999999) \
    F(ENVIRO_DISTANCE,                 802, "enviro.distance", 1000.0f, 0.0f, NUVELA_SETTING_INF) \
    I(DR_MAX_DUMP_PIXELS,              803, "dr.maxDumpPixels", 500000, 1024, 1073741824) \
    B(GI_IC_INCREMENTAL_BUILD,         522, "gi.ic.incrementalBuild", false) \
    S(GI_IC_INCREMENTAL_FILENAME,      524, "gi.ic.incrementalFilename", "incrementalIc.dat") \
    I(GI_IC_HEMISPHERE_SUBDIV,         500, "gi.ic.hemisphereSubdiv", 7, 1, 100) \
    F(GI_IC_PRECOMP_AMOUNT,            528, "gi.ic.precompAmount", 1.0f, 0.0f, 99.0f) \
    B(GI_IC_PATHTRACING_CORNERS,       521, "gi.ic.pathtracingCorners", true) \
    F(GI_IC_MAX_GEOM_ERROR,            504, "gi.ic.maxGeomError", 0.6f, 0.01f, 10.0f) \
    F(GI_IC_SMOOTHING,                 505, "gi.ic.smoothing", 1.8f, 1.0f, 10.0f) \
    F(GI_IC_COLOR_THRESHOLD,           506, "gi.ic.colorThreshold", 10.0f, 0.01f, 10.0f) \
    F(GI_IC_RECORD_SPACING_MIN,        507, "gi.ic.recordSpacingMin", 1.0f, 0.01f, 500.0f) \
    F(GI_IC_RECORD_SPACING_MAX,        508, "gi.ic.recordSpacingMax", 20.0f, 0.1f, 500.0f) \
    B(GI_IC_USE_ROTATION_GRADIENT,     509, "gi.ic.useRotationGradient", true) \
    B(GI_IC_USE_TRANSLATION_GRADIENT,  510, "gi.ic.useTranslationGradient", true) \
    I(GI_IC_INTERPOLATION_SCHEMA,      511, "gi.ic.interpolationSchema", 1, 0, 1) \
    I(GI_IC_SEARCH_STRUCTURE,          514, "gi.ic.searchStructure", 0, 0, 2) \
    B(GI_IC_RELAXED_INTERPOLATION,     527, "gi.ic.relaxedInterpolation", true) \
    I(GI_IC_VIZUALIZATION,             525, "gi.ic.vizualization", 2, 0, 2) \
    I(GI_IC_MIN_INTERP_SAMPLES,        526, "gi.ic.minInterpSamples", 2, 1, 20) \
    F(GI_HD_CACHE_PRECOMP_MULT,        311, "gi.hdCache.precompMult", 1.0f, 0.0f, 99.0f) \
    I(GI_HD_CACHE_INTERPOLATION_COUNT, 302, "gi.hdCache.interpolationCount", 3, 1, 10) \
    F(GI_HD_CACHE_DIR_SENSITIVITY,     303, "gi.hdCache.dirSensitivity", 2.0f, 0.001f, 100.0f) \
    F(GI_HD_CACHE_POS_SENSITIVITY,     304, "gi.hdCache.posSensitivity", 20.0f, 0.0f, 100.0f) \
    F(GI_HD_CACHE_NORMAL_SENSITIVITY,  307, "gi.hdCache.normalSensitivity", 3.0f, 0.0f, 10.0f) \
    I(GI_HD_CACHE_PT_SAMPLES,          305, "gi.hdCache.ptSamples", 256, 1, 8192) \
    F(GI_HD_CACHE_SMOOTHING,           306, "gi.hdCache.smoothing", 2.0f, 1.0f, 10.0f) \
    F(GI_HD_CACHE_GLOSSY_THRESHOLD,    308, "gi.hdCache.glossyThreshold", 0.9f, 0.0f, 1.0f) \
    I(GI_HD_CACHE_MAX_RECORDS,         309, "gi.hdCache.maxRecords", 100000, 1000, 999000) \
    I(GI_HD_CACHE_WRITE_PASSES,        310, "gi.hdCache.writePasses", 0, 0, 9999999) \
    B(GI_HD_CACHE_DO_PREVIZ,           312, "gi.hdCache.doPreviz", true) \
    I(GI_PHOTONS_EMITTED,              250, "gi.photons.emitted", 5000000, 1000, 100000000) \
    B(GI_PHOTONS_STORE_DIRECT,         251, "gi.photons.storeDirect", true) \
    I(GI_PHOTONS_DEPTH,                253, "gi.photons.depth", -1, -1, 100) \
    I(GI_PHOTONS_LOOKUP_COUNT,         252, "gi.photons.lookupCount", 50, 1, 1000) \
    I(GI_PHOTONS_FILTER,               254, "gi.photons.filter", 1, 0, 4) \
    I(GI_VPL_EMITTED_COUNT,            750, "gi.vpl.emittedCount", 1000000, 1, 9999999) \
    I(GI_VPL_USED_COUNT,               751, "gi.vpl.usedCount", 150, 1, 9999) \
    I(GI_VPL_PROGRESSIVE_BATCH,        753, "gi.vpl.progressiveBatch", 150, 1, 9999) \
    F(GI_VPL_CLAMPING,                 752, "gi.vpl.clamping", 50.0f, 0.0f, 999.0f) \
    I(GI_PATHTRACING_DIRECT_MODE,      170, "gi.pathtracing.directMode", 2, 0, 2) \
    I(BUCKETS_INITIAL_SAMPLES,         290, "buckets.initialSamples", 1, 1, 999) \
    I(BUCKETS_ADAPTIVE_STEPS,          291, "buckets.adaptiveSteps", 2, 1, 10) \
    F(BUCKETS_ADAPTIVE_THRESHOLD,      292, "buckets-adaptiveThreshold", 0.03f, 0.001f, 1.0f) \
    F(BVH_COST_ITERATION,               10, "bvh.cost.iteration", 1.0f, 0.01f, 1000.0f) \
    F(BVH_COST_TRIANGLE,                11, "bvh.cost.triangle", 1.0f, 0.01f, 1000.0f) \
    I(BVH_LEAF_SIZE_MIN,                12, "bvh.leafSizeMin", 2, 1, 1000) \
    I(BVH_LEAF_SIZE_MAX,                13, "bvh.leafSizeMax", 6, 2, 1000) \
    F(COLOR_MAPPING_EXPONENT,          340, "colorMapping.exponent", 0.0f, -100.0f, 100.0f) \
    F(COLOR_MAPPING_GAMMA,             330, "colorMapping.gamma", 2.2f, 0.1f, 10.0f) \
    F(COLOR_MAPPING_WHITE_MULTIPLIER,  332, "colorMapping.whiteMultiplier", 1.0f, 0.01f, 999.0f) \
    F(COLOR_MAPPING_SCENE_TEMPERATURE, 333, "colorMapping.sceneTemperature", 6500.0f, 1800.0f, 99999.0f) \
    F(COLOR_MAPPING_R_BALANCE,         335, "colorMapping.rBalance", 1.0f, 0.0f, 999.0f) \
    F(COLOR_MAPPING_G_BALANCE,         336, "colorMapping.gBalance", 1.0f, 0.0f, 999.0f) \
    F(COLOR_MAPPING_B_BALANCE,         337, "colorMapping.bBalance", 1.0f, 0.0f, 999.0f) \
    I(COLOR_MAPPING_WORKING_SPACE,     338, "colorMapping.workingSpace", 1, 0, 1) \
    F(COLOR_MAPPING_CONTRAST,          339, "colorMapping.contrast", 1.0f, 1.0f, 99.0f) \
    I(PPM_SAMPLES_PER_ITER,            700, "ppm.samplesPerIter", 1, 1, 50) \
    I(PPM_PHOTONS_PER_ITER,            701, "ppm.photonsPerIter", 5000000, 1000, 99000000) \
    F(PPM_ALPHA,                       702, "ppm.alpha", 0.666f, 0.01f, 1.0f) \
    F(PPM_INITIAL_RADIUS,              703, "ppm.initialRadius", 2.0f, 0.0001f, 200.0f) \
    B(BIDIR_DO_MIS,                    722, "bidir.doMis", true) \
    I(VCM_MODE,                        725, "vcm.mode", 4, 0, 5) \
    B(DISPLACE_USE_PROJECTION_SIZE,    161, "displace.useProjectionSize", true) \
    F(DISPLACE_MAX_PROJECT_SIZE,       162, "displace.maxProjectSize", 2.0f, 0.01f, 100.0f) \
    F(DISPLACE_MAX_WORLD_SIZE,         169, "displace.maxWorldSize", 1.0f, 0.00001f, NUVELA_SETTING_INF) \
    I(DISPLACE_MAX_SUBDIV,             164, "displace.maxSubdiv", 100, 1, 9999) \
    B(RENDERSTAMP_USE,                 180, "renderstamp.use", true) \
    S(RENDER_STAMP,                    149, "renderStamp", "Nuvela Renderer Alpha | %c | Time: %pt | Passes: %pp | Primitives: %si | Rays/s: %pr") \
    I(VFB_TYPE,                        185, "vfb.type", 2, 0, 2)
