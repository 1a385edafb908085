# Runs one libFuzzer target for a bounded time, starting from its committed
# seed corpus. What the run finds goes into a scratch
# corpus in the build folder, so the committed seeds stay as they are.
#
#   cmake -DFUZZER=<binary> -DSEEDS=<seed dir> -DWORK=<scratch dir>
#         -DSECONDS=<time> -P RunFuzzer.cmake
foreach(Required FUZZER SEEDS WORK SECONDS)
  if(NOT DEFINED ${Required})
    message(FATAL_ERROR "RunFuzzer.cmake needs -D${Required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)

# A fixed seed starts every test run the same way; a crash input lands in
# WORK.
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -seed=1 -max_len=2048 -print_final_stats=1
          -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${Result}); the input that failed is in ${WORK}")
endif()
