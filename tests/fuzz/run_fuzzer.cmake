# One short fuzz run: cmake -DFUZZER=program -DSEEDS=folder -DWORK=folder -DSECONDS=n -P run_fuzzer.cmake
# The seed folder is only read; what the run finds new, and any crashing input, is
# written below WORK, which starts empty each time.
foreach(name FUZZER SEEDS WORK SECONDS)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "run_fuzzer: ${name} is not given")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${SEEDS}")
  message(FATAL_ERROR "run_fuzzer: no seed folder ${SEEDS}")
endif()
file(GLOB seed_files "${SEEDS}/*")
list(LENGTH seed_files seed_count)
if(seed_count EQUAL 0)
  message(FATAL_ERROR "run_fuzzer: the seed folder ${SEEDS} is empty")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/found")
# Every seed runs first; then inputs are mutated until the time is up. An input that
# takes more than 30 seconds counts as a hang and fails the run like a crash.
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
          "-artifact_prefix=${WORK}/" "${WORK}/found" "${SEEDS}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB artifacts "${WORK}/crash-*" "${WORK}/timeout-*" "${WORK}/oom-*" "${WORK}/leak-*")
  message(FATAL_ERROR "run_fuzzer: ${FUZZER} failed (${result}) over ${seed_count} seeds; inputs kept: ${artifacts}")
endif()
message(STATUS "run_fuzzer: ${FUZZER} ran ${SECONDS} s over ${seed_count} seeds without a fault")
