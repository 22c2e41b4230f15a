#pragma once
// The library's wx start-up: wx itself, logging, image handlers and sockets.

namespace Nuvela {

// Starts wxWidgets once per process (logging off, image handlers PNG, JPEG, ICO, BMP) and
// answers the socket layer's start-up result.
bool initWxLibrary();
// Undoes initWxLibrary.
void shutdownWxLibrary();

} // namespace Nuvela
