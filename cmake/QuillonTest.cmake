# quillon_add_test(<name> SOURCES <files...> LIBS <targets...> [WIDGETS])
# Builds one QtTest executable and registers it with CTest. Every test runs
# with its working directory in the build tree and, for widget tests, on the
# offscreen platform.
function(quillon_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QUILLON_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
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
