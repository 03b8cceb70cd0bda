# cmake -DREADELF=readelf -DMODULE=vorthune_window.so -DOUT=window_module_identity.cpp -P window_identity.cmake
#
# Writes the source that gives the program the GNU build id of the window module it was
# linked with: the program loads only a module that carries this very id.
execute_process(COMMAND ${READELF} -n ${MODULE} OUTPUT_VARIABLE notes RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} could not read ${MODULE}")
endif()
string(REGEX MATCH "Build ID: ([0-9a-f]+)" found "${notes}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "${MODULE} carries no GNU build id")
endif()
set(text "// The build id of the window module this program goes with (written by window_identity.cmake).\n")
string(APPEND text "extern const char cyc_window_module_build_id[] = \"${CMAKE_MATCH_1}\";\n")
# Rewritten only when the id changes, so an unchanged module recompiles nothing.
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
