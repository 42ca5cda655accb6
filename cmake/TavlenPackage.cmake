# tavlen_package: one static library and one GoogleTest executable for the package in the current
# folder. The library holds every *.cpp that is not a *_test.cpp; the test binary holds the
# *_test.cpp files and is named after the folder (internal/domain -> internal_domain_test).
# FOLDERS adds the files of subfolders to the same two targets.
#
#   tavlen_package(
#     [NAME target]            library target name (default: folder path with / replaced by _)
#     [FOLDERS ...]            subfolders whose files belong to the package too
#     [DEPS ...]               public link dependencies of the library
#     [PRIVATE_DEPS ...]       private link dependencies of the library
#     [SOURCES ...]            extra library sources (generated files)
#     [TEST_DEPS ...]          extra link dependencies of the test binary
#     [TEST_LABELS ...]        labels for every test of the binary (net, gui)
#     [TEST_FIXTURES ...]      CTest fixtures the tests need (servers started by tests/support)
#     [TEST_ENVIRONMENT ...]   NAME=value pairs set for every test
#     [TEST_TIMEOUT seconds]
#     [UNITY_APART sets...])   files (comma-separated) whose file-local names collide and so are
#                              never compiled in one unity unit, e.g. "a_test.cpp,b_test.cpp"
#
# Test suites whose name ends in "Gui" are labelled gui and run under Xvfb by scripts/test; CTest
# runs each suite in a process of its own (TavlenSuites.cmake).
# Libraries and test binaries are unity builds and share precompiled headers (see
# TavlenBuildSpeed.cmake).
function(_tavlen_sort_by_name var)
  set(keyed)
  set(names)
  foreach(source IN LISTS ${var})
    get_filename_component(name ${source} NAME)
    if(name IN_LIST names)
      message(FATAL_ERROR "${source}: another file of the package has the same name")
    endif()
    list(APPEND names ${name})
    list(APPEND keyed "${name}|${source}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "^[^|]*[|]" "")
  set(${var} ${keyed} PARENT_SCOPE)
endfunction()

function(tavlen_package)
  cmake_parse_arguments(P "" "NAME;TEST_TIMEOUT"
    "FOLDERS;UNITY_APART;DEPS;PRIVATE_DEPS;SOURCES;TEST_DEPS;TEST_LABELS;TEST_FIXTURES;TEST_ENVIRONMENT" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" default_name "${rel}")
  if(NOT P_NAME)
    set(P_NAME ${default_name})
  endif()

  set(lib_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(test_globs ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(folder IN LISTS P_FOLDERS)
    list(APPEND lib_globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND test_globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  endforeach()
  file(GLOB lib_sources CONFIGURE_DEPENDS ${lib_globs})
  file(GLOB test_sources CONFIGURE_DEPENDS ${test_globs})
  if(test_sources)
    list(REMOVE_ITEM lib_sources ${test_sources})
  endif()
  if(P_FOLDERS)
    # Unity units and APART sets go by file name: names stay unique across the folders, and
    # the files keep the order, and so the units, they would have in one folder.
    _tavlen_sort_by_name(lib_sources)
    _tavlen_sort_by_name(test_sources)
  endif()
  set(package_sources ${lib_sources})
  list(APPEND lib_sources ${P_SOURCES})

  if(lib_sources)
    add_library(${P_NAME} STATIC ${lib_sources})
    target_include_directories(${P_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${P_NAME} PUBLIC ${P_DEPS} PRIVATE ${P_PRIVATE_DEPS})
    tavlen_use_library_pch(${P_NAME})
    # Generated sources (P_SOURCES) are large tables and stay units of their own.
    tavlen_unity(${P_NAME} BATCH ${TAVLEN_UNITY_BATCH} SOURCES ${package_sources}
                 APART ${P_UNITY_APART})
  else()
    add_library(${P_NAME} INTERFACE)
    target_include_directories(${P_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${P_NAME} INTERFACE ${P_DEPS})
  endif()

  if(test_sources AND BUILD_TESTING)
    set(test_target ${default_name}_test)
    add_executable(${test_target} ${test_sources})
    target_link_libraries(${test_target} PRIVATE ${P_NAME} ${P_TEST_DEPS} GTest::gtest GTest::gmock
                          GTest::gtest_main)
    target_compile_definitions(${test_target} PRIVATE
      TAVLEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TAVLEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    tavlen_test_build_options(${test_target})
    tavlen_unity(${test_target} BATCH ${TAVLEN_UNITY_TEST_BATCH} SOURCES ${test_sources}
                 APART ${P_UNITY_APART})
    if(NOT P_TEST_TIMEOUT)
      set(P_TEST_TIMEOUT 120)
    endif()
    # Listed when CTest starts, not at build time: listing a window binary must not need a
    # display, and the build stays shorter.
    tavlen_discover_suites(${test_target} PREFIX "${default_name}." TIMEOUT ${P_TEST_TIMEOUT}
      LABELS ${P_TEST_LABELS} FIXTURES ${P_TEST_FIXTURES} ENVIRONMENT ${P_TEST_ENVIRONMENT})
  endif()
endfunction()

# tavlen_benchmark(name SOURCES ... DEPS ...): a Google Benchmark executable in bench/.
function(tavlen_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A libFuzzer target (clang only): coverage, address and undefined-behaviour checks. The libraries
# it links carry coverage when the tree is configured as tests/fuzz/jsonpath/CMakeLists.txt says.
function(tavlen_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                                         -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
endfunction()
