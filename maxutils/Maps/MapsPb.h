/*
 * Gives the maps' block builders, Update methods and sub-map tables one set of numbers for
 * addressing a parameter. The enums are unscoped, one namespace per map, so 100 can stand for
 * different parameters in different maps and the code can still do arithmetic on an id. The host
 * saves parameter values under these numbers, so renumbering an id cuts existing scenes off from
 * their stored value.
 */
#pragma once
// Parameter ids of the utility plug-in's maps; each map has one block (id 0, reference 0).
#include "ParamType.h"

namespace Nuvela {

namespace WireTexPb {
enum : ParamID {
    solidColor = 1,
    edgeColor = 2,
    vertexColor = 3,
    widthMethod = 4,
    allEdgesOn = 5,
    verticesOn = 6,
    screenWidth = 7,
    worldWidth = 8,
    verticesScreenScale = 9,
    verticesWorldScale = 10,
    edgesOn = 11,
};
}

namespace SolidTexPb {
enum : ParamID { method = 50, temperature = 51, color = 52, a = 56, multiplier = 57, colorHdr = 58 };
}

namespace MixTexPb {
enum : ParamID {
    mixOperation = 200,
    mixAmount = 201,
    scaleTop = 202,
    scaleBottom = 203,
    offsetTop = 204,
    offfsetBottom = 205,
    texmapTop = 206,
    texmapBottom = 207,
    colorTop = 208,
    colorBottom = 209,
    texmapMix = 210,
};
}

namespace OutputTexPb {
enum : ParamID { inputTexmap = 100, affectedByColorMapping = 101 };
}

namespace FrontBackTexPb {
enum : ParamID { texmapOnFront = 100, texmapOnBack = 101, frontMap = 102, backMap = 103, colorFront = 104, colorBack = 105 };
}

namespace NormalTexPb {
enum : ParamID { normalMap = 500, multiplier = 501 };
}

namespace RaySwitchTexPb {
// Slot i (a ray type) reads colour baseColor + i and map baseTex + i.
enum : ParamID {
    baseColor = 100,
    reflectColor = 101,
    refractColor = 102,
    directColor = 103,
    // The maps must stay consecutive and in the same order as the colours, because the code casts
    // baseTex + i back to an id. For i = 2 it reads colour 102 (refractColor) and map 112
    // (refractTex).
    baseTex = 110,
    reflectTex = 111,
    refractTex = 112,
    directTex = 113,
};
}

namespace AoTexPb {
enum : ParamID {
    colorOccluded = 0,
    colorUnoccluded = 1,
    samplesCount = 2,
    maxDistance = 3,
    spread = 4,
    rayDirectionality = 5,
    invert = 6,
    texmapOccluded = 10,
    texmapUnoccluded = 11,
    texmapDistance = 12,
    excludeMode = 13,
    excludeList = 14,
    includeMod = 15,
};
}

namespace VizTexPb {
enum : ParamID { mode = 100 };
}

namespace ColorMapperTexPb {
enum : ParamID { interpolationType = 10, points = 20, submap = 111 };
}

namespace FractalTexPb {
enum : ParamID {
    fractalType = 0,
    iterations = 1,
    formulaPower = 2,
    mandelrectS = 3,
    mandelrectR = 4,
    mandelrectF = 5,
    juliaRealConstant = 6,
    juliaImaginaryConstant = 7,
    uvGen = 666,
};
}

} // namespace Nuvela
