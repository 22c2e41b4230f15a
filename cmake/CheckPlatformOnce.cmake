# Fails when a shared library other than the platform layer defines a name of the platform layer
# (namespace Nuvela::Win) other than an inline one: each platform unit is built once, into
# libNuvelaPlatform.so, so that a process holds one copy of its process-wide objects.
#   cmake -DLIBRARIES=<lib.so>:<lib.so>... -P CheckPlatformOnce.cmake
if(NOT LIBRARIES)
  message(FATAL_ERROR "CheckPlatformOnce.cmake needs -DLIBRARIES=<shared libraries>")
endif()
string(REPLACE ":" ";" LIBRARIES "${LIBRARIES}")
find_program(NM_PROGRAM nm REQUIRED)
set(_found "")
foreach(_lib IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM_PROGRAM} -D --defined-only -C --format=posix "${_lib}"
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${_lib}: ${_err}")
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  foreach(_line IN LISTS _lines)
    # Strong definitions only (weak and unique ones are inline code and type information).
    if(_line MATCHES "^(((vtable|typeinfo|typeinfo name) for )?Nuvela::Win::.*) [TDBR] [0-9a-fA-F]+( [0-9a-fA-F]*)?$")
      list(APPEND _found "${_lib}: ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
if(_found)
  list(JOIN _found "\n  " _text)
  message(FATAL_ERROR "Platform units built into another library:\n  ${_text}")
endif()
message(STATUS "No platform unit outside libNuvelaPlatform.so")
