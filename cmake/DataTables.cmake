# Published numeric data tables, read from NUVELA_DATA_DIR (../shared/data) at configure time
# and written as C++ sources into ${CMAKE_BINARY_DIR}/generated. Included from
# engine/CMakeLists.txt before the library is defined; every table family appends its
# generated .cpp files to NUVELA_GENERATED_SOURCES. A generated file is rewritten only when its
# text changes, and CMake re-runs when a data file changes.
#
# Organisation: one function per table family in this file (nuvela_generate_<family>_tables),
# or one script per family in cmake/data/*.cmake, included at the end. Both use the helpers
# below.
#
# Data files: UTF-8 text; lines starting with '#' are comments, all other lines hold numbers
# separated by white space, read in sequence as one flat array.

if(NOT NUVELA_DATA_DIR OR NOT IS_DIRECTORY "${NUVELA_DATA_DIR}")
  message(FATAL_ERROR
    "Published data tables not found: NUVELA_DATA_DIR is '${NUVELA_DATA_DIR}'. "
    "Point it at the folder that holds the data sets (sobol/, cie/, hosek-wilkie/), "
    "e.g. cmake -DNUVELA_DATA_DIR=<path>/shared/data.")
endif()

set(NUVELA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${NUVELA_GENERATED_DIR}")

# nuvela_write_if_changed(<path> <content>): writes content unless the file already holds
# exactly that text, so unchanged tables keep their time stamps and cause no rebuild.
function(nuvela_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" _old)
    if(_old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# nuvela_read_table(<out-list> <file> [SKIP_COLUMNS n]): the whitespace-separated values of
# every non-comment line of <file>, in order, each line's first n values left out, as a CMake
# list. Reconfigures when the file changes. Suits small tables; see nuvela_table_initializer
# for large ones.
function(nuvela_read_table out file)
  cmake_parse_arguments(ARG "" "SKIP_COLUMNS" "" ${ARGN})
  if(NOT ARG_SKIP_COLUMNS)
    set(ARG_SKIP_COLUMNS 0)
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Data table ${file} is missing (NUVELA_DATA_DIR=${NUVELA_DATA_DIR})")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(values "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    string(REGEX MATCHALL "[^ \t\r]+" fields "${line}")
    if(ARG_SKIP_COLUMNS GREATER 0)
      list(SUBLIST fields ${ARG_SKIP_COLUMNS} -1 fields)
    endif()
    list(APPEND values ${fields})
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

# nuvela_table_initializer(<file> <pattern> <suffix> <count> <out-var>): the numbers of data
# file <file> (relative to NUVELA_DATA_DIR) as the body of a C initialiser, one source line
# per data line, each number followed by <suffix> and a comma. <pattern> is the regular
# expression of one number; configuration fails unless the file holds exactly <count>
# numbers and nothing else. Works on the whole text at once, so it is quick for large tables.
function(nuvela_table_initializer file pattern suffix count out_var)
  set(_path "${NUVELA_DATA_DIR}/${file}")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "Data table ${_path} is missing (NUVELA_DATA_DIR=${NUVELA_DATA_DIR})")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")

  file(STRINGS "${_path}" _lines REGEX "^[^#]")
  string(JOIN "\n" _text ${_lines})
  string(REGEX REPLACE "[ \t\r]*\n[ \t\r\n]*" "\n" _text "${_text}")
  string(STRIP "${_text}" _text)

  string(REGEX MATCHALL "[^ \t\r\n]+" _tokens "${_text}")
  string(REGEX MATCHALL "${pattern}" _numbers "${_text}")
  list(LENGTH _tokens _token_count)
  list(LENGTH _numbers _number_count)
  if(NOT _token_count EQUAL _number_count)
    message(FATAL_ERROR "Data table ${_path}: ${_token_count} entries, of which only "
      "${_number_count} are numbers of the expected form.")
  endif()
  if(NOT _number_count EQUAL count)
    message(FATAL_ERROR "Data table ${_path}: ${_number_count} numbers, expected ${count}.")
  endif()

  string(REGEX REPLACE "(${pattern})" "\\1${suffix}" _text "${_text}")
  string(REGEX REPLACE "[ \t]+" ", " _text "${_text}")
  string(REPLACE "\n" ",\n    " _text "${_text}")
  set(${out_var} "    ${_text},\n" PARENT_SCOPE)
endfunction()

# Sobol generator matrices (Joe and Kuo direction numbers, 52-column layout) and the
# van der Corput-Sobol interval matrices with their inverses, for the enumeration of Sobol
# points in elementary intervals. Declared in sampling/SobolTables.h.
function(nuvela_generate_sobol_tables)
  # 1024 dimensions x 52 columns; resolutions m = 1..25 and m = 1..26 x 52 columns. The
  # compiler rejects a word too wide for its array.
  set(_hex "0[xX][0-9A-Fa-f]+")
  nuvela_table_initializer(sobol/sobol-matrices32.txt "${_hex}" "u" 53248 _matrices)
  nuvela_table_initializer(sobol/vdc-sobol-matrices.txt "${_hex}" "ull" 1300 _vdc)
  nuvela_table_initializer(sobol/vdc-sobol-matrices-inv.txt "${_hex}" "ull" 1352 _vdc_inv)

  set(_out "${NUVELA_GENERATED_DIR}/SobolTables.cpp")
  nuvela_write_if_changed("${_out}"
"// Generated from the data files sobol/*.txt by cmake/DataTables.cmake; do not edit.
// Tables copyright (c) 2012 Leonhard Gruenschloss, MIT licence (see NOTICES.md); generator
// matrices from the direction numbers of S. Joe and F. Y. Kuo (2008).
#include \"sampling/SobolTables.h\"

namespace Nuvela::SobolTables {

const std::uint32_t MATRICES_32[DIMENSIONS * COLUMNS] = {
${_matrices}};

const std::uint64_t VDC_MATRICES[VDC_RESOLUTIONS * COLUMNS] = {
${_vdc}};

const std::uint64_t VDC_MATRICES_INV[VDC_INV_RESOLUTIONS * COLUMNS] = {
${_vdc_inv}};

} // namespace Nuvela::SobolTables
")
  set(NUVELA_GENERATED_SOURCES ${NUVELA_GENERATED_SOURCES} "${_out}" PARENT_SCOPE)
endfunction()

nuvela_generate_sobol_tables()

# Table families kept in scripts of their own.
file(GLOB _nuvela_table_scripts ${CMAKE_CURRENT_LIST_DIR}/data/*.cmake)
list(SORT _nuvela_table_scripts)
foreach(_script IN LISTS _nuvela_table_scripts)
  include(${_script})
endforeach()
