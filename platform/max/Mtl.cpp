/*
 * Holds the shared behaviour of materials and maps: combining requirements over the tree of
 * sub-maps and sub-materials, saving and loading the common fields, and default answers for maps
 * without a UVGen. It also turns bitmaps and colour functions into 32-bit DIBs in one calloc
 * block, pixels right after the header. Such a block can be handed to a DibHandle, which frees it.
 */
#include "Mtl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Bitmap.h"
#include "ChunkIO.h"

// Shared by the whole program; makeDib reads it while filling pixels, so a later gamma change does
// not alter a DIB already made.
GammaMgr gammaMgr;

namespace {
constexpr USHORT kMtlNameChunk = 0x4000;
constexpr USHORT kMtlGBufChunk = 0x4001;
constexpr USHORT kMtlFlagsChunk = 0x4002;
} // namespace

// ORs this object's own needs with those of each sub-map that is present and switched on. The
// pointer comparison keeps an object that lists itself as a sub-map from recursing into itself.
ULONG MtlBase::Requirements(int subMtlNum) {
    ULONG req = LocalRequirements(subMtlNum);
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        Texmap* t = GetSubTexmap(i);
        if (t && SubTexmapOn(i) && t != static_cast<ReferenceTarget*>(this)) {
            req |= t->Requirements(subMtlNum);
        }
    }
    return req;
}

// Adds the sub-materials to the result for the maps, passing the same subMtlNum down to each.
ULONG Mtl::Requirements(int subMtlNum) {
    ULONG req = MtlBase::Requirements(subMtlNum);
    for (int i = 0; i < NumSubMtls(); ++i) {
        if (Mtl* m = GetSubMtl(i)) {
            req |= m->Requirements(subMtlNum);
        }
    }
    return req;
}

ULONG Texmap::Requirements(int subMtlNum) { return MtlBase::Requirements(subMtlNum); }

IOResult MtlBase::Save(ISave* isave) {
    isave->BeginChunk(kMtlNameChunk);
    isave->WriteWString(name_.c_str());
    isave->EndChunk();
    isave->BeginChunk(kMtlGBufChunk);
    isave->WriteValue(static_cast<uint32_t>(gbufID_));
    isave->EndChunk();
    isave->BeginChunk(kMtlFlagsChunk);
    isave->WriteValue(static_cast<uint32_t>(mtlFlags_));
    isave->EndChunk();
    return IO_OK;
}

// Chunks are matched by id, so their order does not matter; a field whose chunk is absent keeps
// its current value, and an unknown chunk is closed without being read. Only IO_END counts as a
// proper finish.
IOResult MtlBase::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        uint32_t v = 0;
        switch (iload->CurChunkID()) {
        case kMtlNameChunk: {
            MSTR s;
            if (iload->ReadWStringChunk(s) != IO_OK) {
                return IO_ERROR;
            }
            name_ = s;
            break;
        }
        case kMtlGBufChunk:
            if (iload->ReadValue(v) != IO_OK) {
                return IO_ERROR;
            }
            gbufID_ = v;
            break;
        case kMtlFlagsChunk:
            if (iload->ReadValue(v) != IO_OK) {
                return IO_ERROR;
            }
            mtlFlags_ = v;
            break;
        default:
            break;
        }
        if (iload->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    return res == IO_END ? IO_OK : IO_ERROR;
}

// Plain average of the three colour channels, alpha left out: (0.9, 0.6, 0.0) gives 0.5.
float Texmap::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.f;
}

// Without a UVGen the map reads channel 1, the channel Mesh uses for its texture vertices.
int Texmap::GetMapChannel() {
    UVGen* uv = GetTheUVGen();
    return uv ? uv->GetMapChannel() : 1;
}

void Texmap::GetUVTransform(Matrix3& uvtrans) {
    if (UVGen* uv = GetTheUVGen()) {
        uv->GetUVTransform(uvtrans);
    } else {
        uvtrans.IdentityMatrix();
    }
}

int Texmap::GetTextureTiling() {
    UVGen* uv = GetTheUVGen();
    return uv ? uv->GetTextureTiling() : (U_WRAP | V_WRAP);
}

// True as soon as this map or an enabled sub-map, at any depth, reports meaningful output; the
// search stops at the first one.
bool Texmap::IsOutputMeaningful(ShadeContext& sc) {
    if (IsLocalOutputMeaningful(sc)) {
        return true;
    }
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        Texmap* t = GetSubTexmap(i);
        if (t && SubTexmapOn(i) && t->IsOutputMeaningful(sc)) {
            return true;
        }
    }
    return false;
}

float MapSampler::SampleMono(ShadeContext& sc, float u, float v) {
    const AColor c = Sample(sc, u, v);
    return (c.r + c.g + c.b) / 3.f;
}

float GammaMgr::DisplayGammaCorrect(float v) const {
    // Values at or below zero pass unchanged, as a fractional power of a negative number is not a
    // real number. With dispGamma 2, 0.25 becomes 0.5.
    if (!enable || dispGamma <= 0.f || v <= 0.f) {
        return v;
    }
    return std::pow(v, 1.f / dispGamma);
}

// Copies the bitmap at its own size and ignores the other arguments. No gamma is applied here,
// unlike in makeDib. The block comes from calloc, so it must be released with free.
BITMAPINFO* TexHandleMaker::BitmapToDIB(Bitmap* bm, int, int, BOOL, int, int) {
    if (!bm || bm->Width() <= 0 || bm->Height() <= 0) {
        return nullptr;
    }
    const int w = bm->Width(), h = bm->Height();
    const size_t bytes = sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * static_cast<size_t>(w) * static_cast<size_t>(h);
    auto* bi = static_cast<BITMAPINFO*>(std::calloc(1, bytes));
    if (!bi) {
        return nullptr;
    }
    bi->bmiHeader = BITMAPINFOHEADER();
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biSizeImage = static_cast<DWORD>(4u * static_cast<unsigned>(w) * static_cast<unsigned>(h));
    // Pixels start directly after the header, not after sizeof(BITMAPINFO), which includes a
    // colour table entry.
    auto* px = reinterpret_cast<RGBQUAD*>(reinterpret_cast<char*>(bi) + sizeof(BITMAPINFOHEADER));
    std::vector<BMM_Color_64> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        // A DIB with positive height stores its bottom row first: with h = 4, output row 0 reads
        // bitmap row 3.
        bm->GetPixels(0, h - 1 - y, w, row.data());
        for (int x = 0; x < w; ++x) {
            RGBQUAD& q = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            const BMM_Color_64& c = row[static_cast<size_t>(x)];
            // Keeps the high byte of each 16-bit channel: 65535 becomes 255 and 32768 becomes 128.
            q.rgbRed = static_cast<BYTE>(c.r >> 8);
            q.rgbGreen = static_cast<BYTE>(c.g >> 8);
            q.rgbBlue = static_cast<BYTE>(c.b >> 8);
            q.rgbReserved = static_cast<BYTE>(c.a >> 8);
        }
    }
    return bi;
}

namespace host {

BITMAPINFO* makeDib(int w, int h, const std::function<AColor(float, float)>& f) {
    // The limit keeps the size arithmetic within 32 bits: 8192 x 8192 x 4 is 268435456 bytes.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        return nullptr;
    }
    const size_t bytes = sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * static_cast<size_t>(w) * static_cast<size_t>(h);
    auto* bi = static_cast<BITMAPINFO*>(std::calloc(1, bytes));
    if (!bi) {
        return nullptr;
    }
    bi->bmiHeader = BITMAPINFOHEADER();
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biSizeImage = static_cast<DWORD>(4u * static_cast<unsigned>(w) * static_cast<unsigned>(h));
    auto* px = reinterpret_cast<RGBQUAD*>(reinterpret_cast<char*>(bi) + sizeof(BITMAPINFOHEADER));
    // Gamma comes first, then clamping and rounding to the nearest step: a corrected 0.5 gives
    // 127.5 + 0.5 = 128, and anything from 1 up gives 255.
    auto byte = [](float c) {
        const float g = gammaMgr.DisplayGammaCorrect(c);
        return static_cast<BYTE>(g <= 0.f ? 0 : g >= 1.f ? 255 : static_cast<int>(g * 255.f + 0.5f));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Bottom row first; v grows upwards.
            const AColor c = f((static_cast<float>(x) + 0.5f) / static_cast<float>(w), (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
            RGBQUAD& q = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            q.rgbRed = byte(c.r);
            q.rgbGreen = byte(c.g);
            q.rgbBlue = byte(c.b);
            q.rgbReserved = 255;
        }
    }
    return bi;
}

namespace {
// Owns the DIB and releases it with free, so the block must come from calloc or malloc. The value
// from GetHandle is the block's address and is good only while this object lives.
class DibHandle : public TexHandle {
public:
    explicit DibHandle(BITMAPINFO* bi) : bi_(bi) {}
    ~DibHandle() override { std::free(bi_); }
    DWORD_PTR GetHandle() override { return reinterpret_cast<DWORD_PTR>(bi_); }
    void DeleteThis() override { delete this; }

private:
    BITMAPINFO* bi_;
};
} // namespace

// Takes ownership of bminf, so the caller must not free it; made counts the calls.
TexHandle* RecordingTexHandleMaker::MakeHandle(BITMAPINFO* bminf) {
    ++made;
    return new DibHandle(bminf);
}

} // namespace host
