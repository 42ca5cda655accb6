# CTest runs each GoogleTest suite of a binary in a process of its own. A test binary links
# scores of shared libraries, and starting one costs a tenth to a quarter of a CPU-second on a
# virtual machine: one process per test spent more on starting than on testing. A suite shares a
# process, as it does when the binary runs whole (scripts/test-whole), and stays apart from the
# other suites. Each is labelled gtest; suites whose name ends in "Gui" are the window tests,
# labelled gui as well.
#
# At configure time, tavlen_discover_suites(target PREFIX p TIMEOUT s [LABELS ...] [FIXTURES ...]
# [ENVIRONMENT ...]) writes a file that CTest reads when it starts; it lists the binary's tests
# then (listing a window binary needs no display at build time) whenever the binary is newer than
# the last list, and adds one test per suite named <prefix><suite>.
# At CTest time this same file, included with TAVLEN_SUITES_BINARY set, writes that list.

if(NOT DEFINED TAVLEN_SUITES_BINARY)
  function(tavlen_discover_suites target)
    cmake_parse_arguments(D "" "PREFIX;TIMEOUT" "LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TAVLEN_SUITES_BINARY [==[$<TARGET_FILE:${target}>]==])
set(TAVLEN_SUITES_FILE [==[${ctest_file}]==])
if(EXISTS \"\${TAVLEN_SUITES_BINARY}\")
  if(NOT EXISTS \"\${TAVLEN_SUITES_FILE}\" OR
     NOT \"\${TAVLEN_SUITES_FILE}\" IS_NEWER_THAN \"\${TAVLEN_SUITES_BINARY}\" OR
     NOT \"\${TAVLEN_SUITES_FILE}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"\${TAVLEN_SUITES_FILE}\" IS_NEWER_THAN [==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
    set(TAVLEN_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(TAVLEN_SUITES_PREFIX [==[${D_PREFIX}]==])
    set(TAVLEN_SUITES_TIMEOUT ${D_TIMEOUT})
    set(TAVLEN_SUITES_LABELS [==[${D_LABELS}]==])
    set(TAVLEN_SUITES_FIXTURES [==[${D_FIXTURES}]==])
    set(TAVLEN_SUITES_ENVIRONMENT [==[${D_ENVIRONMENT}]==])
    include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
  endif()
  include(\"\${TAVLEN_SUITES_FILE}\")
else()
  add_test([==[${D_PREFIX}NOT_BUILT]==] [==[${D_PREFIX}NOT_BUILT]==])
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  endfunction()
  return()
endif()

# A GTEST_FILTER in the environment (a copy run by hand of only some tests) would list only those,
# and the short list would stand until the binary changes.
set(filter_given "$ENV{GTEST_FILTER}")
unset(ENV{GTEST_FILTER})
execute_process(
  COMMAND "${TAVLEN_SUITES_BINARY}" --gtest_list_tests
  WORKING_DIRECTORY "${TAVLEN_SUITES_DIR}"
  TIMEOUT 30
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_error
  RESULT_VARIABLE result)
if(NOT filter_given STREQUAL "")
  set(ENV{GTEST_FILTER} "${filter_given}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TAVLEN_SUITES_BINARY} failed (${result}):\n"
                      "${listing}${listing_error}")
endif()

# The listing names a suite on a line of its own ("Suite." or "Prefix/Suite.  # TypeParam = int"),
# then its tests indented below it. Tests named DISABLED_ are not run; a suite of only those is
# left out.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^(.*/)?DISABLED_")
      if(count_${suite} EQUAL 0)
        list(APPEND suites "${suite}")
      endif()
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  set(name "${TAVLEN_SUITES_PREFIX}${suite}")
  set(labels gtest ${TAVLEN_SUITES_LABELS})
  if(suite MATCHES "Gui$")
    list(APPEND labels gui)
  endif()
  # The time limit is each test's, with room for a suite of many.
  math(EXPR timeout "${TAVLEN_SUITES_TIMEOUT} + 20 * (${count_${suite}} - 1)")
  string(APPEND content
    "add_test([==[${name}]==] [==[${TAVLEN_SUITES_BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TAVLEN_SUITES_DIR}]==]"
    " TIMEOUT ${timeout}")
  string(APPEND content " LABELS [==[${labels}]==]")
  if(TAVLEN_SUITES_FIXTURES)
    string(APPEND content " FIXTURES_REQUIRED [==[${TAVLEN_SUITES_FIXTURES}]==]")
  endif()
  if(TAVLEN_SUITES_ENVIRONMENT)
    string(APPEND content " ENVIRONMENT [==[${TAVLEN_SUITES_ENVIRONMENT}]==]")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${TAVLEN_SUITES_FILE}" "${content}")
