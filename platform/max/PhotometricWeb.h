#pragma once
// The luminous intensity distribution ("web") of a photometric light, read from an IES LM-63
// file. The light shines along its local -Z axis: vertical angle 0 is -Z, 180 is +Z; horizontal
// angles turn from +X towards +Y.
#include <string>
#include <vector>

namespace host {

class PhotometricWeb {
public:
    // Reads the file; false with a reason in `error` when it is missing or malformed (the web
    // is then empty).
    bool load(const std::wstring& path, std::wstring& error);
    // The same from the file's text.
    bool parse(const std::string& text, std::wstring& error);

    bool empty() const { return candela_.empty(); }
    // Intensity towards the light-space direction (x, y, z) (any length) over the brightest
    // intensity of the file: 1 along the peak, 0 where the file gives nothing.
    float relative(float x, float y, float z) const;

private:
    float at(float horizontal, float vertical) const;

    std::vector<float> vertical_;   // degrees, ascending
    std::vector<float> horizontal_; // degrees, ascending
    std::vector<float> candela_;    // horizontal-major, already divided by the peak
};

} // namespace host
