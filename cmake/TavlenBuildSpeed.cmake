# How the tree is compiled and linked quickly: a fast linker, lighter debug information, test
# code optimised less than the product, and precompiled headers shared between targets.

option(TAVLEN_PCH "Precompile the standard and GoogleTest headers (GCC only)" ON)
option(TAVLEN_UNITY_TESTS "Unity-build the test binaries of packages that ask for it (UNITY)" ON)
set(TAVLEN_TEST_OPTIMIZATION "-O1" CACHE STRING
    "Optimisation of test sources in optimised builds (the libraries keep the build type's)")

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
      $<$<CONFIG:RelWithDebInfo,Release>:${TAVLEN_TEST_OPTIMIZATION}>)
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
