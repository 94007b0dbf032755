# cmake -DSOURCE_ROOT=<src> -DLAYERS_FILE=<file> -P check_layer_includes.cmake
# Fails when a file of one layer includes a header of a layer it does not reach
# (see layers.cmake); names every such include.
cmake_minimum_required(VERSION 3.25)
include(${LAYERS_FILE})

set(violations "")
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE files ${SOURCE_ROOT}/${layer}/*.h ${SOURCE_ROOT}/${layer}/*.cpp)
  foreach(path IN LISTS files)
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" included "${line}")
      if(included IN_LIST LAYERS AND NOT included IN_LIST REACHES_${layer})
        file(RELATIVE_PATH shown ${SOURCE_ROOT} ${path})
        string(APPEND violations "  ${shown}: ${line} (layer ${layer} does not use ${included})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Upward includes between the layers of src/:\n${violations}")
endif()
