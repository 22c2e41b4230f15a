# Compares the dynamic symbols that a shared library defines with a golden list, one demangled
# name a line, sorted. Every added or removed export is then a visible change in review.
# Counted is every defined dynamic symbol but the linker's own (__bss_start, _edata, _end).
#   cmake -DLIBRARY=<lib.so> -DGOLDEN=<list.txt> [-DUPDATE=ON] -P CheckExports.cmake
# With UPDATE=ON the list is rewritten from the library (scripts/update-exports does this).
cmake_policy(SET CMP0007 NEW)
if(NOT LIBRARY OR NOT GOLDEN)
  message(FATAL_ERROR "CheckExports.cmake needs -DLIBRARY=<shared library> -DGOLDEN=<list file>")
endif()
find_program(NM_PROGRAM nm REQUIRED)
execute_process(COMMAND ${NM_PROGRAM} -D --defined-only -C --format=posix "${LIBRARY}"
  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${_err}")
endif()
# posix format: "<name> <type> <value> <size>"; names of C++ symbols contain spaces, so the
# last three fields are cut from the end of each line.
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_names "")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^(.+) [A-Za-z] [0-9a-fA-F]*( [0-9a-fA-F]*)?$")
    continue()
  endif()
  set(_name "${CMAKE_MATCH_1}")
  if(NOT _name MATCHES "^(__bss_start|_edata|_end|_init|_fini)$")
    list(APPEND _names "${_name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _names)
list(SORT _names)
string(REPLACE ";" "\n" _actual "${_names}")
string(REPLACE "\\;" ";" _actual "${_actual}")
set(_actual "${_actual}\n")

if(UPDATE)
  file(WRITE "${GOLDEN}" "${_actual}")
  list(LENGTH _names _count)
  message(STATUS "${GOLDEN}: ${_count} exported symbols")
  return()
endif()

if(NOT EXISTS "${GOLDEN}")
  message(FATAL_ERROR "Golden list ${GOLDEN} is missing; run scripts/update-exports")
endif()
file(READ "${GOLDEN}" _expected)
if(_expected STREQUAL _actual)
  return()
endif()
string(REPLACE ";" "\\;" _expected "${_expected}")
string(REPLACE "\n" ";" _expected_list "${_expected}")
list(REMOVE_ITEM _expected_list "")
set(_added "")
foreach(_n IN LISTS _names)
  list(FIND _expected_list "${_n}" _i)
  if(_i LESS 0)
    string(APPEND _added "  + ${_n}\n")
  endif()
endforeach()
set(_removed "")
foreach(_n IN LISTS _expected_list)
  list(FIND _names "${_n}" _i)
  if(_i LESS 0)
    string(APPEND _removed "  - ${_n}\n")
  endif()
endforeach()
message(FATAL_ERROR "The exports of ${LIBRARY} differ from ${GOLDEN}:\n${_added}${_removed}"
  "A new export is part of the library's interface. Export only what a host needs (NUVELA_API "
  "on a class or function of an exported header; plug-ins and tools that need an internal "
  "function should use the exported interface instead). If the change is intended, run "
  "scripts/update-exports [build dir] and commit the list with the change.")
