# add_image_check(Name Image Subsystem): a CTest test "image.<Name>" that runs
# the PE header check (tests/image) on an image of the target build.
# Subsystem is 11 for a boot-service driver, 10 for an application.
function(add_image_check Name Image Subsystem)
  if(MANAGEABILITY_SANITIZE)
    return()  # the sanitizer build runs the host tests only
  endif()
  add_test(NAME image.${Name} COMMAND PeImageCheck ${Image} --subsystem ${Subsystem})
  set_tests_properties(image.${Name} PROPERTIES LABELS image TIMEOUT 30)
endfunction()
