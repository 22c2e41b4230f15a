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
