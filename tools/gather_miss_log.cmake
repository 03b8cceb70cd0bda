# Runs an image on the interpreter, once per input script (or once without
# input), and merges the ROM instruction starts that ran into one miss log:
#   cmake -DRUNNER=vorthune -DROM=IMAGE -DLOG=FILE -DFRAMES=N [-DINPUTS=a|b] -P gather_miss_log.cmake
# A run with a script lasts FRAMES frames, or 300 frames past the script's last
# line when that is later.
file(REMOVE ${LOG} ${LOG}.part)
string(REPLACE "|" ";" inputs "${INPUTS}")
if(NOT inputs)
  set(inputs "-")
endif()
foreach(script IN LISTS inputs)
  set(frames ${FRAMES})
  set(input_args)
  if(NOT script STREQUAL "-")
    file(STRINGS ${script} lines REGEX "^[ \t]*[0-9]+")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "[0-9]+" frame "${line}")
      math(EXPR until "${frame} + 300")
      if(until GREATER frames)
        set(frames ${until})
      endif()
    endforeach()
    set(input_args --input ${script})
  endif()
  execute_process(
    COMMAND ${RUNNER} ${ROM} --headless --interp-only --frames ${frames} ${input_args} --miss-log ${LOG}.part
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${RUNNER} ${ROM} ${input_args} failed (${rc}):\n${err}")
  endif()
endforeach()
file(RENAME ${LOG}.part ${LOG})
