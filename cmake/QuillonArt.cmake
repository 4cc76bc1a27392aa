# quillon_render_art(<out-var> OUTPUT_DIR <dir> SOURCES <svg...>)
# One build step per SVG, run by the render_art tool: care-card-*.svg become
# JPEGs of 1000x630, every other picture a PNG of 800x450, named after the
# SVG in OUTPUT_DIR. Each step depends on its SVG and on the tool, so an
# edited picture is rendered again, and with it whatever embeds the output.
# The list of rendered files is returned in <out-var>.
function(quillon_render_art out_var)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
  set(outputs)
  foreach(svg ${ARG_SOURCES})
    get_filename_component(stem ${svg} NAME_WE)
    if(stem MATCHES "^care-card-")
      set(out ${ARG_OUTPUT_DIR}/${stem}.jpg)
      set(size 1000 630)
    else()
      set(out ${ARG_OUTPUT_DIR}/${stem}.png)
      set(size 800 450)
    endif()
    # In a sanitized build the tool's own leaks (font caches) must not stop the build.
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:render_art> ${svg} ${out} ${size} ${PROJECT_SOURCE_DIR}/assets/fonts
      DEPENDS ${svg} render_art
      COMMENT "Rendering ${stem}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  set_source_files_properties(${outputs} PROPERTIES GENERATED TRUE)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
