#pragma once
// Base of the utility plug-in's materials that do not shade: the renderer reads their blocks,
// the host only asks them for viewport colours. Every colour answer is black (0 for the
// scalars) unless the class gives its own; self-illumination colour is on. Setting the
// diffuse colour is accepted and changes nothing; setting ambient, specular or shininess is
// a STOP error at the class's own lines (Class::STOP_LINES, a MtlStopLines).
#include "PluginTemplate.h"

namespace Nuvela {

// Where a material's unsupported host calls stop: its unit and one line per call. The
// sub-map lines are used by materials without sub-maps (NoMapsMtl).
struct MtlStopLines {
    const char* unit;
    int setAmbient = 0, setSpecular = 0, setShininess = 0;
    int getSubTexmap = 0, setSubTexmap = 0, subTexmapOn = 0, subTexmapSlotName = 0;
};

template <class Traits>
class NonShadingMtl : public PluginTemplate<Traits> {
public:
    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int = 0, BOOL = FALSE) override { return 0.f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 0.f; }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.f; }
    BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) override { return TRUE; }
    float GetSelfIllum(int = 0, BOOL = FALSE) override { return 0.f; }
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }

    void SetDiffuse(Color, TimeValue) override {}
    void SetAmbient(Color, TimeValue) override { throw stop(lines().setAmbient); }
    void SetSpecular(Color, TimeValue) override { throw stop(lines().setSpecular); }
    void SetShininess(float, TimeValue) override { throw stop(lines().setShininess); }
    void Shade(ShadeContext&) override {}

protected:
    static constexpr const MtlStopLines& lines() { return Traits::Class::STOP_LINES; }
    static Exception stop(int line) { return makeStopException(lines().unit, line); }
};

// A material without sub-maps: any sub-map index is a STOP error.
template <class Traits>
class NoMapsMtl : public NonShadingMtl<Traits> {
    using Own = NonShadingMtl<Traits>;

public:
    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { throw Own::stop(Own::lines().getSubTexmap); }
    void SetSubTexmap(int, Texmap*) override { throw Own::stop(Own::lines().setSubTexmap); }
    int SubTexmapOn(int) override { throw Own::stop(Own::lines().subTexmapOn); }
    MSTR GetSubTexmapSlotName(int) override { throw Own::stop(Own::lines().subTexmapSlotName); }
};

} // namespace Nuvela
