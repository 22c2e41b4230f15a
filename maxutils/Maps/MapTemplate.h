#pragma once
// Bases of the utility plug-in's maps: what every map answers the host, the viewport texture
// baked from the map, and the maps with a single input map.
#include "Maps/MapCommon.h"
#include "PluginTemplate.h"

namespace Nuvela {

// Whether the host may take a map's output as meaningful at every shading point.
enum class MapOutput { Host, Meaningful };

template <class Traits, MapOutput output = MapOutput::Host>
class MapTemplate : public PluginTemplate<Traits> {
public:
    bool IsOutputMeaningful(ShadeContext& sc) override {
        return output == MapOutput::Meaningful || ::Texmap::IsOutputMeaningful(sc);
    }
    bool IsLocalOutputMeaningful(ShadeContext& sc) override {
        return output == MapOutput::Meaningful || ::Texmap::IsLocalOutputMeaningful(sc);
    }
};

// A map whose viewport texture is an image it makes (GetVPDisplayDIB), kept from one request to
// the next and released when display is switched off.
template <class Traits, MapOutput output = MapOutput::Host>
class ViewportMap : public MapTemplate<Traits, output> {
public:
    BOOL SupportTexDisplay() override { return TRUE; }
    void ActivateTexDisplay(BOOL on) override {
        ::Texmap::ActivateTexDisplay(on);
        if (!on) {
            viewport.release();
        }
    }
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override {
        viewport.release();
        Interval valid = FOREVER;
        return viewport.replace(maker, this->GetVPDisplayDIB(t, maker, valid));
    }

    ViewportTexture viewport;
};

// A map over one input map, its only sub-map slot (inputSlot()); the class's Update reads it
// into input.
template <class Traits, MapOutput output = MapOutput::Host>
class SingleInputMap : public ViewportMap<Traits, output> {
public:
    int NumSubTexmaps() override { return 1; }
    Texmap* GetSubTexmap(int i) override { return inputSlot().get(this->pblock, i); }
    void SetSubTexmap(int i, Texmap* map) override { inputSlot().set(this->pblock, i, map); }
    MSTR GetSubTexmapSlotName(int i) override { return inputSlot().name(i); }

    Texmap* input = nullptr;

protected:
    virtual const SubMapTable& inputSlot() const = 0;
};

} // namespace Nuvela
