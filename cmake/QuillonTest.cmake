# quillon_add_test(<name> SOURCES <files...> LIBS <targets...> [WIDGETS])
# Builds one QtTest executable and registers it with CTest. Every test runs
# with its working directory in the build tree, in a home, XDG folders and
# keyring of its own (tests/support/run-isolated, so that tests can run side
# by side) and, for widget tests, on the offscreen platform.
#
# A folder that sets QUILLON_TEST_PCH (headers), QUILLON_TEST_PCH_GROUP (a
# name) and perhaps QUILLON_TEST_PCH_LIBS before adding its tests gets one
# precompiled header for them, built once and reused by each. Most of a
# test's compile time is parsing Qt's and our headers.
function(quillon_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QUILLON_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  quillon_test_pch(${name} ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-isolated ${name} $<TARGET_FILE:${name}>)
  set(env "QT_QPA_PLATFORM=offscreen")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# The group's header is built by a target of its own that has only what all
# of the group's tests share: GCC refuses a precompiled header built with a
# macro that the test using it lacks, and tests add their own (the server's
# path, a worker's path).
function(quillon_test_pch target)
  if(NOT QUILLON_TEST_PCH OR NOT QUILLON_TEST_PCH_GROUP)
    return()
  endif()
  set(holder ${QUILLON_TEST_PCH_GROUP}_test_pch)
  # QUILLON_TEST_PCH_LIBS: what the header is built with, else the first
  # test's libraries. Every test of the group links them too, so that each
  # Qt module macro the header saw is defined where it is used.
  set(libs ${QUILLON_TEST_PCH_LIBS})
  if(NOT libs)
    set(libs ${ARGN})
  endif()
  if(NOT TARGET ${holder})
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the precompiled header shared by this folder's tests.\n")
    add_library(${holder} OBJECT ${stub})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${holder} PRIVATE Qt6::Test ${libs})
    target_compile_definitions(${holder} PRIVATE
      QUILLON_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    target_include_directories(${holder} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_precompile_headers(${holder} PRIVATE ${QUILLON_TEST_PCH})
  endif()
  target_link_libraries(${target} PRIVATE ${libs})
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# quillon_add_test_folder(<prefix> LIBS <targets...> [WIDGETS])
# Every tst_<name>.cpp of the calling folder becomes test <prefix>_<name>.
# A file whose first line says "// uses-server" starts the reference server,
# and is left out when the server is not built.
function(quillon_add_test_folder prefix)
  cmake_parse_arguments(ARG "WIDGETS" "" "LIBS" ${ARGN})
  set(widgets)
  if(ARG_WIDGETS)
    set(widgets WIDGETS)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    string(REPLACE "tst_" "${prefix}_" name ${stem})
    file(STRINGS ${src} first LIMIT_COUNT 1)
    if(first MATCHES "uses-server" AND NOT TARGET quillon-server)
      continue()
    endif()
    quillon_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS} ${widgets})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    if(first MATCHES "uses-server")
      quillon_uses_server(${name})
    endif()
  endforeach()
endfunction()
