# The floors of the house: calls and includes point down, platform, machine and
# units first, then runtime, host and launcher. The machine and the units include
# nothing of the runtime, the host or the launcher; the launcher, which serves
# several consoles through its host tables, includes nothing of the NES machine,
# its units, the runtime or the host. A header past 700 lines holds two concerns.
#
# cmake -DSOURCE_DIR=<checkout> -P floors.cmake: one line per fault, then failure.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "floors: SOURCE_DIR is not a folder: '${SOURCE_DIR}'")
endif()

set(faults 0)

# Every #include line of the folder's sources that names one of the given folders
# (by its path from the checkout, or through ../).
function(check_floor folder forbidden)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp"
       "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.inc")
  list(LENGTH sources count)
  if(count EQUAL 0)
    message(SEND_ERROR "floors: no sources under ${folder}/")
  endif()
  string(REPLACE ";" "|" names "${forbidden}")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*[<\"](\\.\\./)*(${names})/")
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        message(SEND_ERROR "floors: ${name} includes a ${CMAKE_MATCH_2}/ header: ${line}")
      endif()
    endforeach()
  endforeach()
endfunction()

check_floor(machine "runtime;host;launcher")
check_floor(units "runtime;host;launcher")
check_floor(launcher "machine;units;runtime;host")

# Header length, outside tests/ and the build trees.
file(GLOB children RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(child IN LISTS children)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${child}" OR child STREQUAL "tests" OR child MATCHES "^(build|\\.)")
    continue()
  endif()
  file(GLOB_RECURSE headers "${SOURCE_DIR}/${child}/*.h" "${SOURCE_DIR}/${child}/*.hpp")
  foreach(header IN LISTS headers)
    file(READ "${header}" content)
    string(REGEX MATCHALL "\n" line_ends "${content}")
    list(LENGTH line_ends length)
    if(length GREATER 700)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${header}")
      message(SEND_ERROR "floors: ${name} has ${length} lines (at most 700)")
    endif()
  endforeach()
endforeach()
