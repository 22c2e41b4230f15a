/*
 * Gives the maps access to colours and sub-maps in a parameter block, and turns a function of map
 * space into a viewport image. bakeMapDib feeds a map's EvalColor to bakeViewportDib, and
 * ViewportTexture owns the handle made from such an image until it is replaced or released.
 */
#include "Maps/MapCommon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Bitmap.h"
#include "base/Exception.h"

namespace Nuvela {

Color readColor(IParamBlock2* pb, ParamID id, TimeValue t, Interval& valid) {
    Color c(0.f, 0.f, 0.f);
    if (pb) {
        pb->GetValue(id, t, c, valid);
    }
    return c;
}

Texmap* SubMapTable::get(IParamBlock2* pb, int i) const {
    // Checked before the block, so a bad index throws even when there is no block.
    if (!valid(i)) {
        throw makeStopException(unit, getLine);
    }
    return pb ? pb->GetTexmap(slots[i].id, 0) : nullptr;
}

void SubMapTable::set(IParamBlock2* pb, int i, Texmap* map) const {
    if (!valid(i)) {
        throw makeStopException(unit, setLine);
    }
    if (pb) {
        pb->SetValue(slots[i].id, 0, map);
        pb->GetDesc()->InvalidateUI();
    }
}

MSTR SubMapTable::name(int i) const {
    if (!valid(i)) {
        throw makeStopException(unit, nameLine);
    }
    return MSTR(slots[i].name);
}

namespace {

WORD channel16(float c) {
    if (!(c > 0.f)) {
        return 0; // also NaN
    }
    // Clamped before the conversion, because a float outside the range of WORD has no defined
    // result. The fraction is cut off: 0.5 gives 32767.
    return static_cast<WORD>(std::min(c, 1.f) * 65535.f);
}

} // namespace

BITMAPINFO* bakeViewportDib(TexHandleMaker& maker, const MCHAR* bitmapName, int symFlags, int forceW, int forceH,
                            void* owner, BakeSample sample, const char* unit, int line) {
    const int n = maker.Size();
    BitmapInfo bi(bitmapName);
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(n);
    bi.SetHeight(n);
    Bitmap* bm = TheManager ? TheManager->Create(&bi) : nullptr;
    if (!bm) {
        throw makeStopException(unit, line);
    }
    std::vector<BMM_Color_64> row(static_cast<size_t>(n));
    const float inv = 1.f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        // Rows run downwards while v runs upwards: with n = 4 the first row has v = 0.875 and the
        // last 0.125.
        const float v = 1.f - (static_cast<float>(i) + 0.5f) * inv;
        for (int j = 0; j < n; ++j) {
            const AColor c = sample(owner, static_cast<float>(j) * inv, v);
            BMM_Color_64& px = row[static_cast<size_t>(j)];
            px.r = channel16(c.r);
            px.g = channel16(c.g);
            px.b = channel16(c.b);
            px.a = channel16(c.a);
        }
        bm->PutPixels(0, i, n, row.data());
    }
    BITMAPINFO* dib = maker.BitmapToDIB(bm, symFlags, 0, FALSE, forceW, forceH);
    // The bitmap is needed only for the conversion, so it is freed here and the caller receives
    // just the DIB.
    bm->DeleteThis();
    return dib;
}

// Calls only EvalColor, so the caller must have updated the map for t. The context can live on the
// stack because every sample is taken before the bake returns.
BITMAPINFO* bakeMapDib(Texmap& map, TimeValue t, TexHandleMaker& maker, int forceW, int forceH, const char* unit, int line) {
    struct Baking {
        Texmap* map;
        BakeContext sc;
    } baking {&map, BakeContext()};
    baking.sc.time = t;
    return bakeViewportDib(
        maker, L"NuvelaMixTexTemp", U_WRAP | V_WRAP, forceW, forceH, &baking,
        [](void* owner, float u, float v) {
            auto* b = static_cast<Baking*>(owner);
            b->sc.uvw = Point3(u, v, 0.f);
            return b->map->EvalColor(b->sc);
        },
        unit, line);
}

void ViewportTexture::release() {
    if (handle_) {
        handle_->DeleteThis();
        // Cleared so that a second release, or the destructor, does not delete it again.
        handle_ = nullptr;
    }
}

DWORD_PTR ViewportTexture::replace(TexHandleMaker& maker, BITMAPINFO* dib) {
    // Happens even for a null dib, which therefore leaves no handle and returns 0.
    release();
    if (dib) {
        handle_ = maker.MakeHandle(dib);
    }
    return handle_ ? handle_->GetHandle() : 0;
}

} // namespace Nuvela
