# Build cost: helpers applied per target, so that a folder's own CMake lines stay as they are.

# Faster linker: lld when the compiler can use it (the link steps of the many test and benchmark
# programs cost more than their compilation otherwise). -DNUVELA_LINKER=default keeps the
# system's linker.
set(NUVELA_LINKER "lld" CACHE STRING "Linker: lld, gold or default")
set_property(CACHE NUVELA_LINKER PROPERTY STRINGS lld gold default)
if(NOT NUVELA_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${NUVELA_LINKER}" NUVELA_HAS_LINKER_${NUVELA_LINKER})
  if(NUVELA_HAS_LINKER_${NUVELA_LINKER})
    add_link_options(-fuse-ld=${NUVELA_LINKER})
  else()
    message(STATUS "Linker ${NUVELA_LINKER} not usable; the default linker links")
  endif()
endif()

# Unity builds: a target's sources are compiled in batches, each batch one translation unit, so
# that the headers they share are parsed and their inline code generated once per batch. Names
# at namespace scope of a source file (anonymous namespaces, file-static helpers) then meet the
# other files of its batch: a file whose names clash is listed in nuvela_unity_skip() or its
# names are made distinct. -DNUVELA_UNITY=OFF builds every file on its own (to find such a
# clash, or for an editor's compile database).
option(NUVELA_UNITY "Compile the opted-in targets' sources in batches" ON)
set(NUVELA_UNITY_BATCH 12 CACHE STRING "Sources per batch of a unity build")

function(nuvela_unity target)
  if(NUVELA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${NUVELA_UNITY_BATCH})
  endif()
endfunction()

# Keeps the given sources (paths as the target lists them) out of the batches.
function(nuvela_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Sources that compile together although they are kept out of the batches (or the target is not
# batched): one translation unit of the given sources (paths as the target lists them), in this
# order. The groups come from cmake/find-unity-groups.py; a source no longer in the target, or
# with compile options or definitions of its own, is left out.
function(nuvela_unity_group target)
  if(NOT NUVELA_UNITY)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_count ${target} NUVELA_UNITY_GROUP_COUNT)
  if(NOT _count)
    set(_count 0)
  endif()
  set(_content "// Generated: sources of ${target} compiled as one unit.\n")
  set(_members "")
  foreach(_src ${ARGN})
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT _abs IN_LIST _sources AND NOT _src IN_LIST _sources)
      continue()
    endif()
    # A source with options or definitions of its own compiles alone.
    get_source_file_property(_options ${_src} COMPILE_OPTIONS)
    get_source_file_property(_definitions ${_src} COMPILE_DEFINITIONS)
    if(_options OR _definitions)
      continue()
    endif()
    string(APPEND _content "#include \"${_abs}\"\n")
    list(APPEND _members ${_src})
  endforeach()
  list(LENGTH _members _n)
  if(_n LESS 2)
    return()
  endif()
  set(_unit ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/UnityGroups/group_${_count}.cxx)
  file(CONFIGURE OUTPUT ${_unit} CONTENT "${_content}")
  target_sources(${target} PRIVATE ${_unit})
  set_source_files_properties(${_unit} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_source_files_properties(${_members} PROPERTIES HEADER_FILE_ONLY ON)
  math(EXPR _count "${_count} + 1")
  set_target_properties(${target} PROPERTIES NUVELA_UNITY_GROUP_COUNT ${_count})
endfunction()
