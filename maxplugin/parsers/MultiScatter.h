#pragma once
// The scatter module that publishes its instances through plain functions ("MultiScatter.dlo"):
// bound once per process, read by every final render.

namespace Nuvela {

// Looks for the module among the loaded plug-ins and binds its four functions; bound only when
// its geometry class exists and all four are found. A missing module is no error.
void bindMultiScatter();
bool multiScatterBound();

} // namespace Nuvela
