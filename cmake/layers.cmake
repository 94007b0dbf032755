# Each folder of src/ is a layer: a library of its own that links only the layers
# below it. A layer names the layers it uses; each of them must already exist, so
# the layers form no circle. check_layer_includes.cmake then refuses a file that
# includes a header of a layer its own layer does not use (directly or through
# another layer): the build stops at the first upward include.

# launcher_layer(<folder> [SOURCES <file>...] [USES <folder>...] [LIBRARIES <target>...])
# Defines launcher_<folder>: a static library of the sources, or a header-only
# library when there are none. LIBRARIES are the outside libraries it links.
function(launcher_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;LIBRARIES")
  set(target launcher_${name})
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE launcher_warnings)
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src)
  foreach(used IN LISTS arg_USES)
    if(NOT TARGET launcher_${used})
      message(FATAL_ERROR "Layer ${name} uses ${used}, which is not a layer below it")
    endif()
    target_link_libraries(${target} ${scope} launcher_${used})
  endforeach()
  target_link_libraries(${target} ${scope} ${arg_LIBRARIES})
  launcher_record_layer(${name} ${arg_USES})
endfunction()

# Records the layers a folder uses, for a folder whose libraries are declared by
# hand (the harness, the shell).
function(launcher_record_layer name)
  set(reachable ${name})
  foreach(used IN LISTS ARGN)
    get_property(below GLOBAL PROPERTY LAUNCHER_LAYER_REACHES_${used})
    if(NOT below)
      message(FATAL_ERROR "Layer ${name} uses ${used}, which is not a layer below it")
    endif()
    list(APPEND reachable ${below})
  endforeach()
  list(REMOVE_DUPLICATES reachable)
  set_property(GLOBAL PROPERTY LAUNCHER_LAYER_REACHES_${name} "${reachable}")
  set_property(GLOBAL APPEND PROPERTY LAUNCHER_LAYERS ${name})
endfunction()

# Writes the layers and what each reaches to <file>, and checks every file of
# src/ against it on each build (and as the ctest test layer_includes).
function(launcher_check_layer_includes file)
  get_property(layers GLOBAL PROPERTY LAUNCHER_LAYERS)
  set(text "set(LAYERS ${layers})\n")
  foreach(layer IN LISTS layers)
    get_property(reachable GLOBAL PROPERTY LAUNCHER_LAYER_REACHES_${layer})
    string(APPEND text "set(REACHES_${layer} ${reachable})\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_includes.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src -DLAYERS_FILE=${file}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${file} ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMENT "Checking that each layer includes only the layers below it"
    VERBATIM)
  add_custom_target(layer_includes ALL DEPENDS ${stamp})
endfunction()
