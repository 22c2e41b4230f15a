#pragma once
// The checks shared by the proxy readers' fuzz targets.
#include <cstdlib>
#include <string_view>

#include "Proxy/ProxyFormats.h"
#include "base/Exception.h"

namespace proxyfuzz {

inline void checkMesh(Mesh& m) {
    const int V = m.getNumVerts(), F = m.getNumFaces();
    MeshNormalSpec* normals = m.GetSpecifiedNormals();
    if (F > 0 && (!normals || normals->GetNumFaces() != F)) std::abort();
    for (int f = 0; f < F; ++f)
        for (int k = 0; k < 3; ++k) {
            if (m.faces[f].v[k] >= static_cast<DWORD>(V)) std::abort();
            const int n = normals->GetNormalIndex(f, k);
            if (n < 0 || n >= normals->GetNumNormals()) std::abort();
            for (int c = 0; c < m.getNumMaps(); ++c)
                if (m.mapSupport(c) && m.mapFaces(c)[f].t[k] >= static_cast<DWORD>(m.getNumMapVerts(c))) std::abort();
        }
}

inline void run(void (*parser)(Mesh&, std::string_view, Nuvela::Pos*), std::string_view input, const char* message) {
    Mesh mesh;
    Nuvela::Pos bounds[2];
    try {
        parser(mesh, input, bounds);
        checkMesh(mesh);
    } catch (const Nuvela::Exception& e) {
        // The format's message comes first; a reader may go on with the place and the reason.
        if (e.getCode() != Nuvela::Exception::CODE_STOP || e.getMessage().toNarrow().rfind(message, 0) != 0 || mesh.getNumVerts() != 0)
            std::abort();
    }
}

} // namespace proxyfuzz
