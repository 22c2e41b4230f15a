# Hosek-Wilkie sky model datasets (CIE XYZ configurations and radiances, spectral solar
# radiance and limb darkening), as the tables of PrecompiledLibs/HosekSky/ArHosekSkyModelData.h.
# 3-clause BSD licence of L. Hosek and A. Wilkie: see NOTICES.md.
set(_hosek_number "-?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?")

# The numbers of one data file as a float initialiser: integers as published ("0") get ".0"
# and every number the suffix "f".
function(_hosek_initializer file count out_var)
  nuvela_table_initializer(${file} "${_hosek_number}" "" ${count} _body)
  string(REGEX REPLACE "([ \n])(-?[0-9]+)," "\\1\\2.0," _body "${_body}")
  string(REGEX REPLACE "([0-9]),"  "\\1f," _body "${_body}")
  set(${out_var} "${_body}" PARENT_SCOPE)
endfunction()

_hosek_initializer(hosek-wilkie/xyz-config-x.txt 1080 _hosek_cx)
_hosek_initializer(hosek-wilkie/xyz-config-y.txt 1080 _hosek_cy)
_hosek_initializer(hosek-wilkie/xyz-config-z.txt 1080 _hosek_cz)
_hosek_initializer(hosek-wilkie/xyz-radiance-x.txt 120 _hosek_rx)
_hosek_initializer(hosek-wilkie/xyz-radiance-y.txt 120 _hosek_ry)
_hosek_initializer(hosek-wilkie/xyz-radiance-z.txt 120 _hosek_rz)
_hosek_initializer(hosek-wilkie/solar-radiance.txt 19800 _hosek_solar)
_hosek_initializer(hosek-wilkie/limb-darkening.txt 66 _hosek_limb)

set(_hosek_file ${NUVELA_GENERATED_DIR}/HosekSkyData.cpp)
nuvela_write_if_changed(${_hosek_file}
"// Generated from hosek-wilkie/*.txt by cmake/data/HosekSky.cmake; do not edit.
// Datasets copyright (c) 2012 - 2013, Lukas Hosek and Alexander Wilkie, 3-clause BSD licence
// (see NOTICES.md).
#include \"PrecompiledLibs/HosekSky/ArHosekSkyModelData.h\"

namespace Nuvela::HosekData {

const float XYZ_CONFIGS[3][CONFIG_SIZE] = {
  {
${_hosek_cx}  },
  {
${_hosek_cy}  },
  {
${_hosek_cz}  },
};

const float XYZ_RADIANCES[3][RADIANCE_SIZE] = {
  {
${_hosek_rx}  },
  {
${_hosek_ry}  },
  {
${_hosek_rz}  },
};

const float SOLAR[SOLAR_BANDS * SOLAR_BAND_SIZE] = {
${_hosek_solar}};

const float LIMB_DARKENING[SOLAR_BANDS * LIMB_SIZE] = {
${_hosek_limb}};

} // namespace Nuvela::HosekData
")
list(APPEND NUVELA_GENERATED_SOURCES ${_hosek_file})
