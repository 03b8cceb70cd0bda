# cmake -DNM=nm -DMODULE=vorthune_window.so -DLIBS=a.a|b.a -DOUT=window_imports.ld -P window_imports.cmake
#
# Writes the linker script that keeps in the program every symbol of LIBS the
# window module leaves undefined: the program links only what it calls itself,
# and the module takes the rest from it when it is loaded.
string(REPLACE "|" ";" libs "${LIBS}")
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${libs}
                OUTPUT_VARIABLE defined RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${libs}")
endif()

# "name type ..." lines; the module's names may carry a version (name@VER).
string(REGEX MATCHALL "(^|\n)[^ \n@]+" wanted "${undefined}")
string(REGEX MATCHALL "(^|\n)[^ \n]+ [A-TV-Z]" have "${defined}")
set(defined_names)
foreach(line ${have})
  string(REGEX REPLACE "^\n?([^ ]+) .$" "\\1" name "${line}")
  list(APPEND defined_names "${name}")
endforeach()
list(REMOVE_DUPLICATES defined_names)
set(text "/* The symbols the window module takes from the program (written by window_imports.cmake). */\n")
foreach(line ${wanted})
  string(STRIP "${line}" name)
  list(FIND defined_names "${name}" at)
  if(NOT at EQUAL -1)
    string(APPEND text "EXTERN(\"${name}\")\n")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
