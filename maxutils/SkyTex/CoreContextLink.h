#pragma once
// The renderer plug-in's shade contexts carry the core's shading point they stand for. Maps of
// the utility plug-in find it through this interface (a cast across the two modules, so it is
// defined entirely in this header).

namespace Nuvela {

class IShadeContext;

class CoreContextLink {
public:
    virtual ~CoreContextLink() = default;
    // The core's shading point behind the host's shade context; null when there is none.
    virtual const IShadeContext* coreShadeContext() const = 0;
};

} // namespace Nuvela
