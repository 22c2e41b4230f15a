#include "components/ColorMappingTransform.h"

#include <cmath>

#include "api/Settings.h"
#include "misc/SettingIds.h"
#include "misc/colors/ColorTransform.h"

namespace Nuvela {

ColorMappingTransform ColorMappingTransform::identity() {
    ColorMappingTransform t;
    t.matrix = AffineTm::IDENTITY;
    t.inverse = AffineTm::IDENTITY;
    t.whiteFactor = 1.0f;
    t.invGamma = 1.0f;
    t.meanRowLength = 1.0f;
    t.setContrast(1.0f, false);
    return t;
}

void ColorMappingTransform::setContrast(float contrast, bool on) {
    contrastOn = on;
    contrastH = -contrast;
    contrastI = 0.5f / (0.5f - 1.0f / (std::exp(0.5f * contrast) + 1.0f));
    contrastJ = 0.5f - 0.5f * contrastI;
}

ColorMappingTransform ColorMappingTransform::build(float sceneTemperature, int workingSpace, float rBalance,
                                                   float gBalance, float bBalance, float exponent,
                                                   float whiteMultiplier, float gamma, float contrast) {
    ColorMappingTransform t;
    AffineTm m = colorAdaptationTransform(sceneTemperature, 6500.0f, static_cast<CatSpace>(workingSpace));
    float scale = std::exp2(exponent);
    const float balance[3] = {rBalance, gBalance, bBalance};
    float rowLengths = 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) m[i][j] *= balance[i] * scale;
        rowLengths += std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
    }
    t.matrix = m;
    t.inverse = m.inverse();
    t.whiteFactor = 1.0f / (whiteMultiplier * whiteMultiplier);
    t.invGamma = 1.0f / gamma;
    t.meanRowLength = rowLengths / 3.0f;
    t.setContrast(contrast, contrast > 1.0f);
    return t;
}

ColorMappingTransform ColorMappingTransform::fromSettings(const Abstract::Settings& s) {
    auto f = [&](int id) { return s.get(id).getFloat(); };
    return build(f(SettingId::COLOR_MAPPING_SCENE_TEMPERATURE), s.get(SettingId::COLOR_MAPPING_WORKING_SPACE).getInt(),
                 f(SettingId::COLOR_MAPPING_R_BALANCE), f(SettingId::COLOR_MAPPING_G_BALANCE),
                 f(SettingId::COLOR_MAPPING_B_BALANCE), f(SettingId::COLOR_MAPPING_EXPONENT),
                 f(SettingId::COLOR_MAPPING_WHITE_MULTIPLIER), f(SettingId::COLOR_MAPPING_GAMMA),
                 f(SettingId::COLOR_MAPPING_CONTRAST));
}

} // namespace Nuvela
