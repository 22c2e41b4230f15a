#pragma once
// A class of the alpha module that the beta module reads. Every member is defined here
// (virtual ones too), so each module that includes it loads on its own.
#include "ChunkIO.h"
#include "ClassDesc.h"

namespace TestShared {

constexpr Class_ID kGlowLightClassID(0x51A70001, 0x0000BEEF);

class GlowLight : public ReferenceTarget {
public:
    explicit GlowLight(float b = 1.0f) : brightness_(b) {}
    Class_ID ClassID() override { return kGlowLightClassID; }
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"GlowLight"; }
    virtual float brightness() const { return brightness_; }
    virtual void setBrightness(float b) { brightness_ = b; }
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* copy = new GlowLight(brightness_);
        BaseClone(this, copy, remap);
        return copy;
    }
    IOResult Save(ISave* isave) override {
        isave->BeginChunk(0x4000);
        isave->WriteValue(brightness_);
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override {
        IOResult r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == 0x4000 && iload->ReadValue(brightness_) != IO_OK) {
                return IO_ERROR;
            }
            if (iload->CloseChunk() != IO_OK) {
                return IO_ERROR;
            }
        }
        return r == IO_END ? IO_OK : IO_ERROR;
    }

private:
    float brightness_;
};

} // namespace TestShared
