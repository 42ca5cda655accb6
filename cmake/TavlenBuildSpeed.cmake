# How the tree is compiled and linked quickly: a fast linker, lighter debug information, test
# code neither optimised nor with debug information, unity builds, and precompiled headers shared
# between targets.

option(TAVLEN_PCH "Precompile the standard and GoogleTest headers (GCC only)" ON)
option(TAVLEN_UNITY "Unity-build the package libraries and test binaries" ON)
set(TAVLEN_UNITY_BATCH 8 CACHE STRING "Most sources of a package library compiled as one unit")
# Test files are mostly headers and short bodies compiled unoptimised, so larger units pay.
set(TAVLEN_UNITY_TEST_BATCH 16 CACHE STRING "Most test sources of a package compiled as one unit")
# Most of a test file's compile is the front end, but -O1 and line tables still cost a fifth.
# Sanitizer builds keep -O1: unoptimised instrumented tests run several times slower.
if(TAVLEN_SANITIZE OR TAVLEN_TSAN)
  set(_test_optimization "-O1")
else()
  set(_test_optimization "-O0;-g0")
endif()
set(TAVLEN_TEST_OPTIMIZATION "${_test_optimization}" CACHE STRING
    "Options of test sources in optimised builds (the libraries keep the build type's)")

# mold, then lld; the default linker when neither is installed.
if(NOT DEFINED TAVLEN_LINKER)
  set(TAVLEN_LINKER "")
  foreach(candidate mold lld)
    find_program(_linker_program NAMES ${candidate} ld.${candidate} NO_CACHE)
    if(_linker_program)
      include(CheckCXXSourceCompiles)
      set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${candidate})
      check_cxx_source_compiles("int main() { return 0; }" TAVLEN_LINKER_${candidate}_WORKS)
      unset(CMAKE_REQUIRED_LINK_OPTIONS)
      if(TAVLEN_LINKER_${candidate}_WORKS)
        set(TAVLEN_LINKER ${candidate})
        break()
      endif()
    endif()
  endforeach()
  set(TAVLEN_LINKER "${TAVLEN_LINKER}" CACHE STRING "Linker passed as -fuse-ld (empty: default)")
endif()
if(TAVLEN_LINKER)
  add_link_options(-fuse-ld=${TAVLEN_LINKER})
  message(STATUS "Linking with ${TAVLEN_LINKER}")
endif()

# Line tables only: stacks of failing tests and sanitizer reports still name files and lines, at
# a fraction of the full debug information's compile and link time.
string(REGEX REPLACE "(^| )-g[0-9]?( |$)" " " CMAKE_CXX_FLAGS_RELWITHDEBINFO
       "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REGEX REPLACE "(^| )-g[0-9]?( |$)" " " CMAKE_C_FLAGS_RELWITHDEBINFO
       "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
string(APPEND CMAKE_CXX_FLAGS_RELWITHDEBINFO " -g1")
string(APPEND CMAKE_C_FLAGS_RELWITHDEBINFO " -g1")

set(_tavlen_pch OFF)
if(TAVLEN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_tavlen_pch ON)
endif()

# One precompiled header for the libraries and one for the test binaries, each compiled once in
# a small target of its own and reused by the others (same global flags, so GCC accepts it).
set(_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)
if(_tavlen_pch)
  file(WRITE ${CMAKE_BINARY_DIR}/tavlen_pch_anchor.cpp "// Anchors the shared precompiled headers.\n")
  add_library(tavlen_lib_pch STATIC ${CMAKE_BINARY_DIR}/tavlen_pch_anchor.cpp)
  target_link_libraries(tavlen_lib_pch PRIVATE tl_expected)
  target_precompile_headers(tavlen_lib_pch PRIVATE ${_pch_dir}/common.hpp)
  if(BUILD_TESTING)
    add_library(tavlen_test_pch STATIC ${CMAKE_BINARY_DIR}/tavlen_pch_anchor.cpp)
    target_link_libraries(tavlen_test_pch PRIVATE tl_expected GTest::gtest GTest::gmock)
    target_precompile_headers(tavlen_test_pch PRIVATE ${_pch_dir}/test.hpp)
  endif()
endif()

# Test code is optimised less: its bodies are long and run once.
function(tavlen_test_optimization target)
  if(TAVLEN_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:RelWithDebInfo,Release>:${TAVLEN_TEST_OPTIMIZATION}>")
  endif()
endfunction()

function(tavlen_test_build_options target)
  tavlen_test_optimization(${target})
  if(_tavlen_pch)
    target_precompile_headers(${target} REUSE_FROM tavlen_test_pch)
  endif()
endfunction()

function(tavlen_use_library_pch target)
  if(_tavlen_pch)
    target_precompile_headers(${target} REUSE_FROM tavlen_lib_pch)
  endif()
endfunction()

if(_tavlen_pch AND BUILD_TESTING)
  tavlen_test_optimization(tavlen_test_pch)
endif()

# tavlen_unity(target BATCH n SOURCES files... [APART sets...]): the files compiled as unity units
# of at most n files each. Most of a file's compile is the headers it reads and the
# templates and inline functions it instantiates, which a unit does once for all its files. An
# APART set names files (comma-separated, without folder) whose file-local names collide: they
# never share a unit; a set of one file compiles that file on its own (it reads headers whose
# macros would break the others, such as Xlib's None). Each file joins the first unit with room
# and none of its rivals.
function(tavlen_unity target)
  cmake_parse_arguments(U "" "BATCH" "SOURCES;APART" ${ARGN})
  if(NOT TAVLEN_UNITY)
    return()
  endif()
  list(LENGTH U_SOURCES count)
  if(count LESS 2)
    return()
  endif()
  set(units 0)
  foreach(source IN LISTS U_SOURCES)
    get_filename_component(name ${source} NAME)
    set(rivals)
    set(alone OFF)
    foreach(apart IN LISTS U_APART)
      string(REPLACE "," ";" members "${apart}")
      if(apart STREQUAL name)
        set(alone ON)
      elseif(name IN_LIST members)
        list(APPEND rivals ${members})
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    list(REMOVE_ITEM rivals ${name})
    set(chosen -1)
    foreach(unit RANGE ${units})
      list(LENGTH unit_${unit} size)
      if(size GREATER_EQUAL U_BATCH)
        continue()
      endif()
      set(clash OFF)
      foreach(rival IN LISTS rivals)
        if(rival IN_LIST unit_${unit})
          set(clash ON)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${unit})
        break()
      endif()
    endforeach()
    if(chosen EQUAL -1)
      math(EXPR units "${units} + 1")
      set(chosen ${units})
    endif()
    list(APPEND unit_${chosen} ${name})
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${chosen})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
