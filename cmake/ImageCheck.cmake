# add_image_check(Name Image Subsystem [MAX_SIZE Bytes]): a CTest test
# "image.<Name>" that runs the PE header check (tests/image) on an image of
# the target build. Subsystem is 11 for a boot-service driver, 10 for an
# application. With MAX_SIZE the test also fails when the file is larger.
function(add_image_check Name Image Subsystem)
  if(MANAGEABILITY_SANITIZE)
    return()  # the sanitizer build runs the host tests only
  endif()
  cmake_parse_arguments(PARSE_ARGV 3 CHECK "" "MAX_SIZE" "")
  set(SizeArguments)
  if(CHECK_MAX_SIZE)
    set(SizeArguments --max-size ${CHECK_MAX_SIZE})
  endif()
  add_test(NAME image.${Name} COMMAND PeImageCheck ${Image} --subsystem ${Subsystem} ${SizeArguments})
  set_tests_properties(image.${Name} PROPERTIES LABELS image TIMEOUT 30)
endfunction()
