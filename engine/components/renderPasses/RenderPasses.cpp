/*
 * Turns the host's pass records into pass objects and computes each pass's value for one camera
 * sample. createRenderPass picks the class by type word, and the constructor checks or prepares
 * the settings. Later evaluate reads the hit from the ShadeContext or the light from the
 * ShadeResult, and changes no member of the pass. Passes that need hit data test for a miss before
 * they read it; those built only on the shading result skip that test. writeScene goes the other
 * way, turning the settings back into the options of a scene line through writeLine.
 */
#include "components/renderPasses/RenderPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>

#include "components/ShadeResult.h"
#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "scene/GeometryGroup.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

namespace {

// The order matches the component index of the light arrays and masks. Only SourceColorPass
// reaches the fifth name; the other users stop at index 3.
const char* const COMPONENT_NAMES[5] = {"diffuse", "translucency", "reflect", "refract", "opacity"};
// Indexed by IdPass::mode, so the order must follow the MODE_ constants.
const char* const ID_MODE_NAMES[5] = {"primitive", "geometryGroup", "instance", "material", "sourceNode"};

// Albedo units of the component colours, with 1 in the fourth lane so that it divides harmlessly.
constexpr WideRGB ALBEDO_UNITS{1.0886915f, 0.97938466f, 0.7464757f, 1.0f};

// Wide working space to linear sRGB, the fourth lane set to 1 first.
inline Rgb wideToRgb(WideRGB c) {
    c.a = 1.0f;
    return toRgb(c);
}

// On a miss the rest of the hit data describes no surface, so evaluators that use it call this
// first.
inline bool hasHit(const ShadeContext& ctx) { return ctx.hit.primitive != nullptr; }

// The locale is created on the first call, and C++ makes that initialisation safe between threads.
// If newlocale fails, the exception leaves the static uninitialised and the next call tries again.
// The locale is kept until the process ends.
locale_t cLocale() {
    static locale_t locale = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C", nullptr);
        if (!l) throw std::bad_alloc();
        return l;
    }();
    return locale;
}

// Writes the head of a pass line ("renderPass <word> \"<name>\" ") and then the options,
// formatted with numbers in the "C" locale.
void writeLine(std::FILE* file, const char* word, const String& name, const char* format, ...) {
    if (!file) return;
    std::string narrowName = name.toNarrow();
    std::fprintf(file, "renderPass %s \"%s\" ", word, narrowName.c_str());
    // Holds the options only; the name went straight to the file and has no such limit. The
    // longest Components list, with all nine words, takes 114 characters.
    char buffer[256];
    // uselocale changes the calling thread only, so other threads keep their number format.
    // Without the switch a host locale with a decimal comma would write 0.5 as 0,5.
    locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    uselocale(previous);
    // vsnprintf returns the length the full text would have had, not what it stored. The cap at
    // 255 keeps fwrite inside the buffer when the text was cut; an empty text or an error writes
    // nothing.
    if (n > 0) std::fwrite(buffer, 1, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1), file);
}

Exception badComponent(const char* passKind, std::int32_t value) {
    return Exception(String(passKind) + " pass: component index " + String(std::to_string(value)) + " is out of range", 123);
}

// ASCII lower case; other characters stay as they are.
inline wchar_t lowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool equalsIgnoringCase(const String& text, const char* word) {
    std::size_t length = std::strlen(word);
    // Comparing lengths first makes this a whole-word match, so "Ids" does not match "Id", and
    // keeps the loop inside both texts.
    if (static_cast<std::size_t>(text.size()) != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lowerAscii(text[static_cast<int>(i)]) != lowerAscii(static_cast<wchar_t>(word[i]))) return false;
    return true;
}

// Shared by IdPass::fnv1a and the name hash, which differ in their start value and in how they
// take a byte.
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ull;

} // namespace

// --- ComponentsPass ---

ComponentsPass::ComponentsPass(const String& name, const bool components[9])
    : RenderPass(name, true, true), emission(components[8]) {
    // The nine flags are laid out as four direct, four indirect, then emission, so flag 1 is
    // direct translucency and flag 5 its indirect part.
    for (int i = 0; i < 4; ++i) {
        directMask[i] = components[i] ? WideRGB::WHITE : WideRGB::BLACK;
        indirectMask[i] = components[4 + i] ? WideRGB::WHITE : WideRGB::BLACK;
    }
}

void ComponentsPass::evaluate(Rgb& out, const Vector2&, const ShadeContext&, const ShadeResult& result) const {
    WideRGB sum = WideRGB::BLACK;
    // The masks select by multiplication: a BLACK mask cancels its component and a WHITE one lets
    // it through, so no flag is tested per sample.
    for (int i = 0; i < 4; ++i) sum += directMask[i] * result.direct[i] + indirectMask[i] * result.indirect[i];
    if (emission) sum += result.emission;
    out = wideToRgb(sum);
}

void ComponentsPass::writeScene(std::FILE* file) const {
    std::string options = emission ? "emission" : "";
    for (int i = 0; i < 4; ++i) {
        // One lane is enough to test, since the constructor sets each mask to either WHITE or
        // BLACK. With emission, direct diffuse and indirect reflect chosen, the options read
        // "emission diffuse reflectIndirect".
        if (directMask[i].r != 0.0f) options += std::string(" ") + COMPONENT_NAMES[i];
        if (indirectMask[i].r != 0.0f) options += std::string(" ") + COMPONENT_NAMES[i] + "Indirect";
    }
    writeLine(file, "Components", name, "%s", options.c_str());
}

// --- ShadowsPass ---

ShadowsPass::ShadowsPass(const String& name) : RenderPass(name, true, true) {}

void ShadowsPass::evaluate(Rgb& out, const Vector2&, const ShadeContext&, const ShadeResult& result) const {
    out = wideToRgb(result.shadow);
}

void ShadowsPass::writeScene(std::FILE* file) const { writeLine(file, "Shadows", name, "%s", ""); }

// --- AlphaPass ---

AlphaPass::AlphaPass(const String& name) : RenderPass(name, true, false) {}

void AlphaPass::evaluate(Rgb& out, const Vector2&, const ShadeContext&, const ShadeResult& result) const {
    // The fourth lane of the shadow result is the uncovered share of the sample: 0.25 there gives
    // an alpha of 0.75.
    out = Rgb(1.0f - result.shadow.a);
}

void AlphaPass::writeScene(std::FILE* file) const { writeLine(file, "Alpha", name, "%s", ""); }

// --- SourceColorPass ---

SourceColorPass::SourceColorPass(const String& name, std::int32_t component_)
    : RenderPass(name, true, false), component(component_) {
    // evaluate and writeScene rely on this check: the one treats every value above 3 as opacity,
    // the other indexes COMPONENT_NAMES without testing.
    if (component < 0 || component > 4) throw badComponent("SourceColor", component);
}

void SourceColorPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    const BsdfHitRecord& h = ctx.bsdfHit;
    WideRGB c;
    switch (component) {
    case 0: c = h.diffuse; break;
    case 1: c = h.translucency; break;
    case 2: c = h.reflect; break;
    case 3: c = h.refract; break;
    // Only component 4 gets here. Opacity is what the hit does not transmit, taken per channel.
    default: c = WideRGB::WHITE - ctx.hit.transmission; break;
    }
    out = wideToRgb(c / ALBEDO_UNITS);
}

void SourceColorPass::writeScene(std::FILE* file) const {
    writeLine(file, "SourceColor", name, "%s", COMPONENT_NAMES[component]);
}

// --- AlbedoPass ---

AlbedoPass::AlbedoPass(const String& name) : RenderPass(name, false, false) {}

void AlbedoPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    const BsdfHitRecord& h = ctx.bsdfHit;
    WideRGB sum = (h.diffuse + h.translucency) + (h.reflect + h.refract);
    float b = sum.average();
    // Up to 0.85 the factor is held at 1 and the three channels are equal. Above that green and
    // blue fall while red keeps the mean: a mean of 0.925 gives a factor of 0.5 and the colour
    // (0.925, 0.4625, 0.4625), and a mean of 1 gives pure red.
    float c = b * std::min(1.0f, 1.0f - (b - 0.85f) * 6.666668f);
    out = Rgb(b, c, c);
}

void AlbedoPass::writeScene(std::FILE* file) const { writeLine(file, "Albedo", name, "%s", ""); }

// --- RawComponentPass ---

RawComponentPass::RawComponentPass(const String& name, std::int32_t component_)
    : RenderPass(name, true, true), component(component_) {
    // The limit is 3, not 4 as in SourceColorPass, because opacity has no light component to
    // divide.
    if (component < 0 || component > 3) throw badComponent("RawComponent", component);
}

void RawComponentPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult& result) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    // Indexing from diffuse relies on the four colours lying next to each other in BsdfHitRecord
    // in the order diffuse, translucency, reflect, refract. Reordering them or putting a field
    // between them would change what is read here.
    const WideRGB* colours = &ctx.bsdfHit.diffuse;
    const WideRGB& colour = colours[component];
    WideRGB light = result.direct[component] + result.indirect[component];
    WideRGB raw = WideRGB::BLACK;
    // Each channel is divided on its own: light 0.3 over colour 0.6 gives 0.5. A channel with
    // almost no colour gives 0 instead of a huge or infinite value. The fourth lane is left alone,
    // as wideToRgb overwrites it.
    for (int k = 0; k < 3; ++k) raw[k] = colour[k] < 0.000001f ? 0.0f : light[k] / colour[k];
    out = wideToRgb(raw);
}

void RawComponentPass::writeScene(std::FILE* file) const {
    writeLine(file, "RawComponent", name, "%s", COMPONENT_NAMES[component]);
}

// --- NormalsPass ---

NormalsPass::NormalsPass(const String& name, bool shadingNormals_)
    : RenderPass(name, false, false), shadingNormals(shadingNormals_) {}

void NormalsPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    Dir n = shadingNormals ? ctx.getNormal() : ctx.getGeometricNormal();
    // Moves each axis from -1..1 to 0..1, so a normal along +z becomes (0.5, 0.5, 1).
    out = Rgb((n.x + 1.0f) * 0.5f, (n.y + 1.0f) * 0.5f, (n.z + 1.0f) * 0.5f);
}

void NormalsPass::writeScene(std::FILE* file) const {
    writeLine(file, "Normals", name, "%s", shadingNormals ? "shading" : "geometry");
}

// --- DotProductPass ---

DotProductPass::DotProductPass(const String& name) : RenderPass(name, false, false) {}

void DotProductPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb(0.0f);
        return;
    }
    float x = dot(ctx.rayDirection, ctx.getNormal());
    // The ray points towards the surface, so x is negative when the normal faces the viewer: -0.8
    // shows as grey 0.8, while 0.5 shows as red at half strength.
    out = -x >= 0.0f ? Rgb(-x) : Rgb::RED * x;
}

void DotProductPass::writeScene(std::FILE* file) const { writeLine(file, "NormalsDotProduct", name, "%s", ""); }

// --- NormalsDiscrepancyPass ---

NormalsDiscrepancyPass::NormalsDiscrepancyPass(const String& name) : RenderPass(name, false, false) {}

void NormalsDiscrepancyPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb(0.0f);
        return;
    }
    // 0 where the two normals agree, 1 at a right angle and up to 2 when they are opposed.
    out = Rgb(1.0f - dot(ctx.getNormal(), ctx.getGeometricNormal()));
}

void NormalsDiscrepancyPass::writeScene(std::FILE* file) const {
    writeLine(file, "NormalsDiscrepancy", name, "%s", "");
}

// --- PrimitiveCoordinatesPass ---

PrimitiveCoordinatesPass::PrimitiveCoordinatesPass(const String& name) : RenderPass(name, false, false) {}

void PrimitiveCoordinatesPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    float u = ctx.hit.baryU, v = ctx.hit.baryV;
    // The three weights sum to 1, so each corner of the primitive shows one pure channel and the
    // inside blends them.
    out = Rgb(u, v, 1.0f - u - v);
}

void PrimitiveCoordinatesPass::writeScene(std::FILE* file) const {
    writeLine(file, "PrimitiveCoords", name, "%s", "");
}

// --- MapCoordsPass ---

MapCoordsPass::MapCoordsPass(const String& name, std::int32_t mapChannel_)
    : RenderPass(name, false, false), mapChannel(mapChannel_) {}

void MapCoordsPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    out = Rgb(ctx.getMapCoords(mapChannel).m);
}

void MapCoordsPass::writeScene(std::FILE* file) const { writeLine(file, "MapCoords", name, "%d", mapChannel); }

// --- VelocityPass ---

VelocityPass::VelocityPass(const String& name) : RenderPass(name, false, false) {}

void VelocityPass::evaluate(Rgb& out, const Vector2&, const ShadeContext&, const ShadeResult&) const {
    out = Rgb::BLACK;
}

void VelocityPass::writeScene(std::FILE* file) const { writeLine(file, "Velocity", name, "%s", ""); }

// --- ZDepthPass ---

ZDepthPass::ZDepthPass(const String& name, float zDepthMin_, float zDepthMax, bool clamp_)
    : RenderPass(name, false, false), zDepthMin(zDepthMin_), clamp(clamp_) {
    float range = zDepthMax - zDepthMin;
    // Keeps the division below finite. With both limits at 5 the range becomes -0.0001 and the
    // inverse about -10000, so after clamping a hit at 4 gives 0 and one at 6 gives 1. A maximum
    // below the minimum is allowed and reverses the ramp.
    if (std::fabs(range) < 0.0001f) range = range > 0.0f ? 0.0001f : -0.0001f;
    inverseRange = 1.0f / range;
}

void ZDepthPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        // A miss gives the same value as a clamped hit at zDepthMax when the limits are in rising
        // order.
        out = Rgb(0.0f);
        return;
    }
    Dir d = ctx.getPosition() - ctx.rayOrigin;
    float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With limits 10 and 110, a hit at distance 35 gives 1 - 25 * 0.01 = 0.75. The distance is
    // measured along the ray from its origin, not along a camera axis.
    float x = 1.0f - (distance - zDepthMin) * inverseRange;
    if (clamp) x = x > 1.0f ? 1.0f : (x < 0.0f ? 0.0f : x);
    out = Rgb(x);
}

void ZDepthPass::writeScene(std::FILE* file) const {
    // The maximum is not stored, so it is recovered from the inverse. A range widened by the
    // constructor is written widened: limits 5 and 5 come out as 5 and 4.9999.
    writeLine(file, "ZDepth", name, "%g %g", static_cast<double>(zDepthMin),
              static_cast<double>(zDepthMin + 1.0f / inverseRange));
}

// --- WorldPositionPass ---

WorldPositionPass::WorldPositionPass(const String& name) : RenderPass(name, false, false) {}

void WorldPositionPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    Pos p = ctx.getPosition();
    out = Rgb(p.x, p.y, p.z);
}

void WorldPositionPass::writeScene(std::FILE* file) const { writeLine(file, "WorldPosition", name, "%s", ""); }

// --- MapPass ---

MapPass::MapPass(const String& name, Abstract::Map* map_, const Stack<std::uint64_t>& nodes_, bool include_,
                 bool onMiss_)
    : RenderPass(name, true, false), nodes(nodes_), sortedNodes(nodes_), include(include_),
      onMiss(onMiss_) {
    // Sorting must come first: unique removes only neighbouring duplicates, and the binary search
    // in containsNode needs sorted handles. The list 7, 3, 7 ends up as 3, 7.
    std::sort(sortedNodes.begin(), sortedNodes.end());
    sortedNodes.resize(static_cast<int>(std::unique(sortedNodes.begin(), sortedNodes.end()) - sortedNodes.begin()));
    // Taken last: a constructor that throws leaves the map to the caller.
    map.reset(map_);
}

MapPass::~MapPass() = default;

bool MapPass::containsNode(std::uint64_t node) const {
    return std::binary_search(sortedNodes.begin(), sortedNodes.end(), node);
}

void MapPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    // A hit is shown when its presence in the list equals include, so an empty list shows no hits
    // in include mode and all of them in exclude mode. A miss has no node to look up and depends
    // on onMiss alone.
    if (hasHit(ctx) ? containsNode(ctx.getNode()) != include : !onMiss) {
        out = Rgb::BLACK;
        return;
    }
    if (!map) {
        out = Rgb::BLACK;
        return;
    }
    // The cache is local to the call, so workers evaluating the same pass do not share it. The
    // alpha the map may set is dropped.
    EvalCache cache;
    float alpha = 1.0f;
    out = map->evalColor(ctx, &cache, alpha);
}

void MapPass::writeScene(std::FILE*) const {}

// --- IdPass ---

IdPass::IdPass(const String& name, std::int32_t mode_) : RenderPass(name, false, false), mode(mode_) {}

std::uint64_t IdPass::fnv1a(std::uint64_t v) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) {
        // Taking bytes by shifting gives the same hash on machines of either byte order.
        h ^= (v >> (8 * i)) & 0xff;
        h *= FNV_PRIME;
    }
    return h;
}

namespace {

// Also the hash of an empty name, since no byte is mixed in.
constexpr std::uint64_t HASH_SEED = 0xc373755068606c25ull;

inline void hashByte(std::uint64_t& h, unsigned byte) {
    // The sign extension matters for bytes from 0x80 up: 0xC3 is mixed in as 0xFFFFFFFFFFFFFFC3
    // and flips the upper bits too. ASCII bytes are unaffected. Dropping the signed cast would
    // change the colours of names with other characters.
    h ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(byte)));
    h *= FNV_PRIME;
}

// The hash over the UTF-8 bytes of the wide text (the narrow copy's rules), without building it.
std::uint64_t hashWide(const wchar_t* text, int count) {
    std::uint64_t h = HASH_SEED;
    for (int i = 0; i < count; ++i) {
        auto cp = static_cast<unsigned>(text[i]);
        // Values that are not valid code points hash as the replacement character U+FFFD. Each
        // wide character is taken as a whole code point, so surrogate pairs are not joined.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        if (cp < 0x80) {
            hashByte(h, cp);
        } else if (cp < 0x800) {
            // For example U+00E9 gives the bytes C3 A9.
            hashByte(h, 0xC0 | (cp >> 6));
            hashByte(h, 0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // For example U+20AC gives the bytes E2 82 AC.
            hashByte(h, 0xE0 | (cp >> 12));
            hashByte(h, 0x80 | ((cp >> 6) & 0x3F));
            hashByte(h, 0x80 | (cp & 0x3F));
        } else {
            hashByte(h, 0xF0 | (cp >> 18));
            hashByte(h, 0x80 | ((cp >> 12) & 0x3F));
            hashByte(h, 0x80 | ((cp >> 6) & 0x3F));
            hashByte(h, 0x80 | (cp & 0x3F));
        }
    }
    return h;
}

// All paths must yield the same value for the same name, or a material's colour would depend on
// how its name is stored. A missing material hashes like one with an empty name.
std::uint64_t materialHash(const Abstract::Material* material) {
    if (!material) return hashWide(nullptr, 0);
    // The native material's name is read in place (its UTF-8 is the bytes hashed); other
    // materials hand out a copy.
    if (auto* native = dynamic_cast<const NativeMtl*>(material)) {
        const CompactName& name = native->compactName();
        if (name.isUtf8()) {
            std::uint64_t h = HASH_SEED;
            for (char byte : name.bytes()) hashByte(h, static_cast<unsigned char>(byte));
            return h;
        }
        // The copy must be a named local: hashWide reads through its pointer.
        const String text = name.toString();
        return hashWide(text.begin(), text.size());
    }
    String name = material->getName();
    return hashWide(name.begin(), name.size());
}

} // namespace

// Uses the same routine as materialHash, so it gives the value a material of that name gets.
std::uint64_t IdPass::nameHash(const String& name) { return hashWide(name.begin(), name.size()); }

// Hashing once more spreads neighbouring ids over unrelated colours. Only the low 24 bits are
// used, so different values can share a colour.
Rgb IdPass::colorOf(std::uint64_t v) {
    std::uint64_t h = fnv1a(v);
    constexpr float scale = 1.0f / 255.0f;
    return Rgb(static_cast<float>(h & 0xff) * scale, static_cast<float>((h >> 8) & 0xff) * scale,
               static_cast<float>((h >> 16) & 0xff) * scale);
}

void IdPass::evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const {
    if (!hasHit(ctx)) {
        out = Rgb::BLACK;
        return;
    }
    std::uint64_t v;
    switch (mode) {
    // The address serves as the identity, so a primitive's colour can differ from one run to the
    // next.
    case MODE_PRIMITIVE: v = reinterpret_cast<std::uintptr_t>(ctx.hit.primitive); break;
    case MODE_GEOMETRY_GROUP: {
        const GeometryGroup* g = ctx.hitGroup();
        // The id is sign-extended, so -1 becomes all ones. A hit without a group gets the colour
        // of id 0.
        v = static_cast<std::uint64_t>(static_cast<std::int64_t>(g ? g->id : 0));
        break;
    }
    case MODE_INSTANCE: {
        const SceneInstance* i = ctx.hitInstance();
        v = static_cast<std::uint64_t>(static_cast<std::int64_t>(i ? i->id : 0));
        break;
    }
    // The identity is the name, so different materials with equal names share a colour.
    case MODE_MATERIAL: v = materialHash(ctx.getMaterial()); break;
    case MODE_SOURCE_NODE: v = ctx.getNode(); break;
    default: NUVELA_STOP("components/renderPasses/RenderPasses", 73);
    }
    out = colorOf(v);
}

void IdPass::writeScene(std::FILE* file) const {
    // The constructor accepts any mode, so the range is tested before indexing; an unknown mode
    // writes no option.
    writeLine(file, "Id", name, "%s", mode >= 0 && mode <= 4 ? ID_MODE_NAMES[mode] : "");
}

// --- creation ---

Abstract::RenderPass* createRenderPass(const RenderPassData& d) {
    // The position of a word is the case number in the switch below, so the two must be changed
    // together.
    static const char* const WORDS[16] = {"Components",      "Shadows",   "Alpha",     "SourceColor",
                                          "Albedo",          "RawComponent", "Normals", "NormalsDotProduct",
                                          "NormalsDiscrepancy", "PrimitiveCoords", "MapCoords", "Velocity",
                                          "ZDepth",          "WorldPosition", "Texmap", "Id"};
    int kind = -1;
    for (int i = 0; i < 16 && kind < 0; ++i)
        if (equalsIgnoringCase(d.type, WORDS[i])) kind = i;
    switch (kind) {
    case 0: return new ComponentsPass(d.name, d.components);
    case 1: return new ShadowsPass(d.name);
    case 2: return new AlphaPass(d.name);
    // The constructor may throw for a bad component, and the exception passes on to the caller;
    // the same holds for RawComponentPass.
    case 3: return new SourceColorPass(d.name, d.sourceColor);
    case 4: return new AlbedoPass(d.name);
    case 5: return new RawComponentPass(d.name, d.rawComponent);
    case 6: return new NormalsPass(d.name, d.normalsShading);
    case 7: return new DotProductPass(d.name);
    case 8: return new NormalsDiscrepancyPass(d.name);
    case 9: return new PrimitiveCoordinatesPass(d.name);
    case 10: return new MapCoordsPass(d.name, d.mapChannel);
    case 11: return new VelocityPass(d.name);
    case 12: return new ZDepthPass(d.name, d.zDepthMin, d.zDepthMax, d.zDepthClamp);
    case 13: return new WorldPositionPass(d.name);
    case 14: return new MapPass(d.name, d.texmap, d.texmapNodes, d.texmapInclude, d.texmapOnMiss);
    case 15: return new IdPass(d.name, d.idMode);
    default: return nullptr;
    }
}

} // namespace Nuvela
