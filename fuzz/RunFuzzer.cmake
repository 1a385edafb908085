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

# Inputs stay within 2048 bytes, or the largest seed: libFuzzer cuts every
# seed to the maximum length, and a disk whose records lie past the first
# 2048 bytes would lose them.
set(MaxLength 2048)
file(GLOB Seeds ${SEEDS}/*)
foreach(Seed IN LISTS Seeds)
  file(SIZE ${Seed} SeedSize)
  if(SeedSize GREATER MaxLength)
    set(MaxLength ${SeedSize})
  endif()
endforeach()

# A fixed seed starts every test run the same way; a crash input lands in
# WORK.
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -seed=1 -max_len=${MaxLength} -print_final_stats=1
          -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${Result}); the input that failed is in ${WORK}")
endif()
