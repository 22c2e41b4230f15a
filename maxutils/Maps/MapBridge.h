#pragma once
// What the utility plug-in's maps learn from the renderer plug-in's shade contexts, across the
// two modules: the kind of context and the core shading point behind it, and where to report a
// map that cannot answer. Contexts of other renderers, the material editor's and the viewport
// baking context answer 0 to both commands.
#include <cstdint>

#include "ShadeContext.h"

namespace Nuvela {

class IShadeContext;

// Execute command; argument 1 is a MapContextQuery* to fill. Answers 1 when filled.
inline constexpr int EXECUTE_MAP_CONTEXT_QUERY = 0x4E4D4351;
// Execute command; argument 1 is a NUL-terminated text (UTF-8) saying which map could not
// answer and why. The renderer logs the first report of a render; answers 1 when taken.
inline constexpr int EXECUTE_MAP_FAULT = 0x4E4D4654;

// Kinds of renderer context.
enum class MapContextKind : std::int32_t {
    NONE = 0,       // not the renderer's
    SURFACE = 1,    // a ray hit on a surface
    LIGHT = 2,      // a light evaluated at a hit (a surface context as well)
    BACKGROUND = 3, // a ray that hit nothing
};

struct MapContextQuery {
    MapContextKind kind = MapContextKind::NONE;
    const IShadeContext* core = nullptr;
};

// The renderer's answer for sc (kind NONE, core null for any other context).
inline MapContextQuery queryMapContext(::ShadeContext& sc) {
    MapContextQuery q;
    if (sc.Execute(EXECUTE_MAP_CONTEXT_QUERY, reinterpret_cast<ULONG_PTR>(&q)) != 1 || !q.core) {
        return MapContextQuery();
    }
    return q;
}

// The core point of a surface context (a hit or a light at a hit), else null.
inline const IShadeContext* surfaceCore(::ShadeContext& sc) {
    const MapContextQuery q = queryMapContext(sc);
    return q.kind == MapContextKind::SURFACE || q.kind == MapContextKind::LIGHT ? q.core : nullptr;
}

inline void reportMapFault(::ShadeContext& sc, const char* what) {
    sc.Execute(EXECUTE_MAP_FAULT, reinterpret_cast<ULONG_PTR>(what));
}

} // namespace Nuvela
