/*
 * Defines the library's built-in properties as one static table of descriptors, plus a short list
 * of values that replace some of the defaults in release runs. Small helper functions build the
 * table rows: each fixes the type tag and wraps the raw default, and the limits where there are
 * any, in property values. Callers reach both arrays by position through at and releaseDefault,
 * whereas the two arrays refer to each other by property id.
 */
#include "misc/BuiltinDescriptors.h"

#include <limits>

namespace Nuvela::BuiltinDescriptors {

namespace {

using PV = PropertyValue;

// Upper limit of the two properties without a finite maximum, enviro.distance and
// displace.maxWorldSize.
constexpr float INF = std::numeric_limits<float>::infinity();

// Default of the text property renderStamp (149). The % marks are stored as they stand: the table
// holds the pattern and not a finished line of text.
constexpr const char* RENDER_STAMP =
    "Nuvela Renderer Alpha | %c | Time: %pt | Passes: %pp | Primitives: %si | Rays/s: %pr";

// Passes no limits, unlike integer and real. The value is wrapped as a bool, in step with the tag
// TYPE_BOOL.
PropertyDescriptor boolean(int id, const char* name, bool value) {
    return PropertyDescriptor(PV::TYPE_BOOL, id, name, PV(value));
}
// The arguments run default, minimum, maximum. All three are plain ints, so a swapped pair still
// compiles; the row for gi.photons.depth, -1, -1, 100, means a default of -1 that is also the
// lowest value.
PropertyDescriptor integer(int id, const char* name, int value, int minimum, int maximum) {
    return PropertyDescriptor(PV::TYPE_INT, id, name, PV(value), PV(minimum), PV(maximum));
}
// Same argument order as integer, but the values are wrapped as floats, so whole numbers in a row
// are converted: the tag and the wrapped values stay of one type.
PropertyDescriptor real(int id, const char* name, float value, float minimum, float maximum) {
    return PropertyDescriptor(PV::TYPE_FLOAT, id, name, PV(value), PV(minimum), PV(maximum));
}
// Has no limits. The strings passed in are literals or RENDER_STAMP, so their characters live as
// long as the library.
PropertyDescriptor text(int id, const char* name, const char* value) {
    return PropertyDescriptor(PV::TYPE_STRING, id, name, PV(value));
}
// Takes the components one by one and has no limits; color.exit uses it with (0, 0, 1).
PropertyDescriptor vec3(int id, const char* name, float x, float y, float z) {
    return PropertyDescriptor(PV::TYPE_VEC3, id, name, PV::fromVec3(x, y, z));
}

// The position in this table is the registration order and has nothing to do with the id: index 0
// holds id 123, index 1 holds id 131 and index 119 holds id 185. No id occurs twice, and each
// numeric default lies within its own limits. A new row needs COUNT in the header raised with it,
// since more rows than COUNT do not compile. The array is not const, because at hands out
// references through which a descriptor can be changed.
PropertyDescriptor table[COUNT] = {
    boolean(123, "exportOnly", false),
    boolean(131, "gi.saveSecondary", false),
    boolean(132, "gi.loadSecondary", false),
    boolean(137, "lowThreadPriority", true),
    boolean(138, "vfb.showBucketOrder", false),
    boolean(805, "doShading", true),
    boolean(176, "doAa", true),
    integer(120, "renderer", 2, 0, 6),
    integer(101, "accelerationStructure", 5, 0, 5),
    integer(102, "gi.primarySolver", 1, 0, 5),
    integer(103, "gi.secondarySolver", 1, 0, 4),
    integer(139, "imageFilter", 0, 0, 3),
    integer(804, "lights.solver", 1, 0, 2),
    integer(154, "enviroSolver", 0, 0, 2),
    integer(166, "embree.triangles", 0, 0, 2),
    integer(174, "random.sampler", 3, 0, 7),
    integer(144, "progressive.maxPasses", 0, 0, 9999),
    integer(136, "progressive.timeLimit", 0, 0, 864000000),
    real(108, "lights.areaSamplesMult", 1.0f, 0.0001f, 100.0f),
    integer(114, "lights.env.resolution", 1000, 1, 100000),
    integer(109, "pathtracingSamples", 16, 1, 64),
    integer(128, "lights.areaMethod", 1, 0, 1),
    integer(117, "raycaster.maxDepth", 25, 1, 100),
    integer(118, "buffer.updateInterval", 1000, 0, 3600000),
    integer(124, "image.region.startX", 0, 0, 10000000),
    integer(125, "image.region.startY", 0, 0, 10000000),
    integer(126, "image.region.endX", 0, 0, 10000000),
    integer(127, "image.region.endY", 0, 0, 10000000),
    integer(110, "image.width", 640, 1, 10000000),
    integer(111, "image.height", 480, 1, 10000000),
    text(134, "gi.primaryFile", "C:/primaryGI.ngd"),
    text(135, "gi.secondaryFile", "C:/secondaryGI.ngd"),
    integer(112, "image.bucketSize", 32, 1, 1024),
    vec3(193, "color.exit", 0.0f, 0.0f, 1.0f),
    integer(140, "fb.internalResolutionMult", 1, 1, 4),
    real(142, "imagefilter.width", 1.5f, 1.0f, 3.0f),
    real(141, "imagefilter.blurring", 0.5f, 0.0f, 1.0f),
    real(143, "system.maxNormalDev", 0.55f, 0.001f, 2.0f),
    integer(146, "progressive.recalculateEvery", 0, 0, 999),
    real(147, "progressive.adaptivity", 0.0f, 0.0f, 99.0f),
    real(148, "maxPtSampleIntensity", 0.0f, 0.0f, 99999.0f),
    real(155, "subdivEnviroThreshold", 0.005f, 0.0f, 1.0f),
    real(156, "lights.texturedResolution", 0.3f, 0.0001f, 99.0f),
    integer(175, "random.seed", 1234, 0, 2147483647),
    integer(183, "numThreads", 0, 0, 128),
    real(187, "lightSolver.localFrac", 0.33f, 0.0f, 1.0f),
    real(188, "lightSolver.globalFrac", 0.33f, 0.0f, 1.0f),
    real(195, "portals.sampleAmount", 0.75f, 0.0f, 1.0f),
    real(196, "shadowBias", -6.07f, -8.0f, -2.0f),
    boolean(197, "resumeRendering", false),
    integer(14, "instance.minSize", 50000, 1, 999999),
    real(802, "enviro.distance", 1000.0f, 0.0f, INF),
    integer(803, "dr.maxDumpPixels", 500000, 1024, 1073741824),
    boolean(522, "gi.ic.incrementalBuild", false),
    text(524, "gi.ic.incrementalFilename", "incrementalIc.dat"),
    integer(500, "gi.ic.hemisphereSubdiv", 7, 1, 100),
    real(528, "gi.ic.precompAmount", 1.0f, 0.0f, 99.0f),
    boolean(521, "gi.ic.pathtracingCorners", true),
    real(504, "gi.ic.maxGeomError", 0.6f, 0.01f, 10.0f),
    real(505, "gi.ic.smoothing", 1.8f, 1.0f, 10.0f),
    real(506, "gi.ic.colorThreshold", 10.0f, 0.01f, 10.0f),
    real(507, "gi.ic.recordSpacingMin", 1.0f, 0.01f, 500.0f),
    real(508, "gi.ic.recordSpacingMax", 20.0f, 0.1f, 500.0f),
    boolean(509, "gi.ic.useRotationGradient", true),
    boolean(510, "gi.ic.useTranslationGradient", true),
    integer(511, "gi.ic.interpolationSchema", 1, 0, 1),
    integer(514, "gi.ic.searchStructure", 0, 0, 2),
    boolean(527, "gi.ic.relaxedInterpolation", true),
    integer(525, "gi.ic.vizualization", 2, 0, 2),
    integer(526, "gi.ic.minInterpSamples", 2, 1, 20),
    real(311, "gi.hdCache.precompMult", 1.0f, 0.0f, 99.0f),
    integer(302, "gi.hdCache.interpolationCount", 3, 1, 10),
    real(303, "gi.hdCache.dirSensitivity", 2.0f, 0.001f, 100.0f),
    real(304, "gi.hdCache.posSensitivity", 20.0f, 0.0f, 100.0f),
    real(307, "gi.hdCache.normalSensitivity", 3.0f, 0.0f, 10.0f),
    integer(305, "gi.hdCache.ptSamples", 256, 1, 8192),
    real(306, "gi.hdCache.smoothing", 2.0f, 1.0f, 10.0f),
    real(308, "gi.hdCache.glossyThreshold", 0.9f, 0.0f, 1.0f),
    integer(309, "gi.hdCache.maxRecords", 100000, 1000, 999000),
    integer(310, "gi.hdCache.writePasses", 0, 0, 9999999),
    boolean(312, "gi.hdCache.doPreviz", true),
    integer(250, "gi.photons.emitted", 5000000, 1000, 100000000),
    boolean(251, "gi.photons.storeDirect", true),
    integer(253, "gi.photons.depth", -1, -1, 100),
    integer(252, "gi.photons.lookupCount", 50, 1, 1000),
    integer(254, "gi.photons.filter", 1, 0, 4),
    integer(750, "gi.vpl.emittedCount", 1000000, 1, 9999999),
    integer(751, "gi.vpl.usedCount", 150, 1, 9999),
    integer(753, "gi.vpl.progressiveBatch", 150, 1, 9999),
    real(752, "gi.vpl.clamping", 50.0f, 0.0f, 999.0f),
    integer(170, "gi.pathtracing.directMode", 2, 0, 2),
    integer(290, "buckets.initialSamples", 1, 1, 999),
    integer(291, "buckets.adaptiveSteps", 2, 1, 10),
    real(292, "buckets-adaptiveThreshold", 0.03f, 0.001f, 1.0f),
    real(10, "bvh.cost.iteration", 1.0f, 0.01f, 1000.0f),
    real(11, "bvh.cost.triangle", 1.0f, 0.01f, 1000.0f),
    integer(12, "bvh.leafSizeMin", 2, 1, 1000),
    integer(13, "bvh.leafSizeMax", 6, 2, 1000),
    real(340, "colorMapping.exponent", 0.0f, -100.0f, 100.0f),
    real(330, "colorMapping.gamma", 2.2f, 0.1f, 10.0f),
    real(332, "colorMapping.whiteMultiplier", 1.0f, 0.01f, 999.0f),
    real(333, "colorMapping.sceneTemperature", 6500.0f, 1800.0f, 99999.0f),
    real(335, "colorMapping.rBalance", 1.0f, 0.0f, 999.0f),
    real(336, "colorMapping.gBalance", 1.0f, 0.0f, 999.0f),
    real(337, "colorMapping.bBalance", 1.0f, 0.0f, 999.0f),
    integer(338, "colorMapping.workingSpace", 1, 0, 1),
    real(339, "colorMapping.contrast", 1.0f, 1.0f, 99.0f),
    integer(700, "ppm.samplesPerIter", 1, 1, 50),
    integer(701, "ppm.photonsPerIter", 5000000, 1000, 99000000),
    real(702, "ppm.alpha", 0.666f, 0.01f, 1.0f),
    real(703, "ppm.initialRadius", 2.0f, 0.0001f, 200.0f),
    boolean(722, "bidir.doMis", true),
    integer(725, "vcm.mode", 4, 0, 5),
    boolean(161, "displace.useProjectionSize", true),
    real(162, "displace.maxProjectSize", 2.0f, 0.01f, 100.0f),
    real(169, "displace.maxWorldSize", 1.0f, 0.00001f, INF),
    integer(164, "displace.maxSubdiv", 100, 1, 9999),
    boolean(180, "renderstamp.use", true),
    text(149, "renderStamp", RENDER_STAMP),
    integer(185, "vfb.type", 2, 0, 2),
};

// Each id here also has a row in the table above, and each numeric value fits the limits of that
// row: imageFilter goes from 0 to 3, which is its maximum, and fb.internalResolutionMult from 1 to
// 2 within 1 to 4. The type of the literal matters, as PV(2) wraps an int and PV(2.0f) a float;
// keep it in line with the helper that built the row.
const ReleaseDefault releaseDefaults[RELEASE_DEFAULT_COUNT] = {
    {148, PV(20.0f)},      // maxPtSampleIntensity
    {140, PV(2)},          // fb.internalResolutionMult
    {108, PV(2.0f)},       // lights.areaSamplesMult
    {193, PV(Rgb::BLACK)}, // color.exit
    {139, PV(3)},          // imageFilter
    {103, PV(3)},          // gi.secondarySolver
    {180, PV(false)},      // renderstamp.use
};

} // namespace

// Returns the table element itself and no copy, so a change made through the reference is seen by
// later calls. The index must be 0 to COUNT - 1 and is not checked.
PropertyDescriptor& at(int index) { return table[index]; }

// Takes a position from 0 to RELEASE_DEFAULT_COUNT - 1, unchecked, and not a property id: index 0
// gives the entry for id 148.
const ReleaseDefault& releaseDefault(int index) { return releaseDefaults[index]; }

} // namespace Nuvela::BuiltinDescriptors
