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
# names are made distinct. -DNUVELA_UNITY=OFF builds every file on its own (no batches, no
# groups).
option(NUVELA_UNITY "Compile the opted-in targets' sources in batches" ON)
set(NUVELA_UNITY_BATCH 12 CACHE STRING "Sources per batch of a unity build")

# Compile groups: the sources kept out of a target's batches (or all sources of a target whose
# sources cannot be batched, nuvela_unity_grouped) compile in the groups that
# cmake/unity-groups.txt lists, one translation unit a line. cmake/find-unity-groups.py writes
# the file from the candidates that the configure step writes to unity-candidates.txt in the
# build folder; the test UnityGroups.Current fails when the two differ (a source added to or
# taken from a skip list), and a clash inside a group fails the build in its
# UnityGroups/group_N.cxx unit. Either way: run the script and commit the file.
set(NUVELA_UNITY_GROUPS_FILE ${CMAKE_CURRENT_LIST_DIR}/unity-groups.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NUVELA_UNITY_GROUPS_FILE})

function(nuvela_unity target)
  set_property(GLOBAL APPEND PROPERTY NUVELA_UNITY_TARGETS ${target})
  set_target_properties(${target} PROPERTIES NUVELA_UNITY_BATCHED ON)
  if(NUVELA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${NUVELA_UNITY_BATCH})
  endif()
endfunction()

# A target whose sources cannot go into batches: they compile in groups only.
function(nuvela_unity_grouped target)
  set_property(GLOBAL APPEND PROPERTY NUVELA_UNITY_TARGETS ${target})
endfunction()

# Keeps the given sources (paths as the target lists them) out of the batches.
function(nuvela_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Keeps the given sources out of the batches and the groups: each compiles on its own.
function(nuvela_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON NUVELA_UNITY_ALONE ON)
endfunction()

# Writes unity-candidates.txt ("<target> <source>" a line, paths from the repository root) and
# compiles each line of the groups file as one unit of the candidates it names (a candidate no
# longer there is left out; fewer than two left: the rest compile alone). A candidate is a
# source of the tree without compile options or definitions of its own. Called once, after
# every target is defined.
function(nuvela_unity_apply_groups)
  get_property(_targets GLOBAL PROPERTY NUVELA_UNITY_TARGETS)
  set(_lines "")
  foreach(_target ${_targets})
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_batched ${_target} NUVELA_UNITY_BATCHED)
    get_target_property(_sources ${_target} SOURCES)
    set(_candidates_${_target} "")
    foreach(_src ${_sources})
      if(NOT _src MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${_dir})
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
      if(_rel MATCHES "^\\.\\./")
        continue()
      endif()
      get_source_file_property(_skip ${_src} TARGET_DIRECTORY ${_target} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(_alone ${_src} TARGET_DIRECTORY ${_target} NUVELA_UNITY_ALONE)
      get_source_file_property(_options ${_src} TARGET_DIRECTORY ${_target} COMPILE_OPTIONS)
      get_source_file_property(_definitions ${_src} TARGET_DIRECTORY ${_target} COMPILE_DEFINITIONS)
      if((_batched AND NOT _skip) OR _alone OR _options OR _definitions)
        continue()
      endif()
      list(APPEND _candidates_${_target} ${_rel})
      string(APPEND _lines "${_target} ${_rel}\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/unity-candidates.txt CONTENT "${_lines}")
  if(NOT NUVELA_UNITY OR NOT EXISTS ${NUVELA_UNITY_GROUPS_FILE})
    return()
  endif()
  file(STRINGS ${NUVELA_UNITY_GROUPS_FILE} _groups REGEX "^[^#]")
  foreach(_group ${_groups})
    string(REPLACE " " ";" _group "${_group}")
    list(POP_FRONT _group _target)
    if(NOT _target IN_LIST _targets)
      continue()
    endif()
    set(_members "")
    set(_content "// Generated from cmake/unity-groups.txt: sources of ${_target} compiled as one unit.\n")
    string(APPEND _content "// A clash between them: run cmake/find-unity-groups.py and commit the file.\n")
    foreach(_rel ${_group})
      if(_rel IN_LIST _candidates_${_target})
        list(APPEND _members ${CMAKE_SOURCE_DIR}/${_rel})
        string(APPEND _content "#include \"${CMAKE_SOURCE_DIR}/${_rel}\"\n")
      endif()
    endforeach()
    list(LENGTH _members _n)
    if(_n LESS 2)
      continue()
    endif()
    get_property(_count TARGET ${_target} PROPERTY NUVELA_UNITY_GROUP_COUNT)
    if(NOT _count)
      set(_count 0)
    endif()
    get_target_property(_binary_dir ${_target} BINARY_DIR)
    set(_unit ${_binary_dir}/CMakeFiles/${_target}.dir/UnityGroups/group_${_count}.cxx)
    file(CONFIGURE OUTPUT ${_unit} CONTENT "${_content}")
    target_sources(${_target} PRIVATE ${_unit})
    set_source_files_properties(${_unit} TARGET_DIRECTORY ${_target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    set_source_files_properties(${_members} TARGET_DIRECTORY ${_target} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR _count "${_count} + 1")
    set_target_properties(${_target} PROPERTIES NUVELA_UNITY_GROUP_COUNT ${_count})
  endforeach()
endfunction()
