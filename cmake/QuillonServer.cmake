# quillon_uses_server(<target>)
# For a test that starts the reference server as a process (through
# tests/support/ServerProcess.h): passes the server binary's path in
# QUILLON_SERVER_BINARY and builds the server first.
function(quillon_uses_server target)
  target_compile_definitions(${target} PRIVATE QUILLON_SERVER_BINARY="$<TARGET_FILE:quillon-server>")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_dependencies(${target} quillon-server)
endfunction()
