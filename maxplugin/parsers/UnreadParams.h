#pragma once
// The parameters of the host's classes that the renderer stores with the scene but never
// reads: a scene that sets one (a value other than its default, or a map) is told once per
// render, naming the object and the parameter, instead of rendering as if it were honoured.
#include <string>

#include "MaxTypes.h"

class Animatable;
class Texmap;

namespace Nuvela {

// Reports each unread parameter of object's class that holds a value other than its default at
// t, as "<kind> "<name>": <prefix><parameter> is ignored (<why>)". Objects of other classes say
// nothing. Answers the number of lines written.
int reportUnreadParameters(Animatable* object, const std::wstring& kind, const std::wstring& name, TimeValue t,
                           const std::wstring& prefix = {});
// The same for a map, its coordinates ("coords.U_Angle") and the maps under it.
int reportUnreadMapParameters(Texmap* map, TimeValue t);

// The texts the renderer writes for one unread parameter (for the docs and tests).
std::wstring unreadParameterText(const std::wstring& kind, const std::wstring& name, const std::wstring& parameter,
                                 const std::wstring& why);

} // namespace Nuvela
