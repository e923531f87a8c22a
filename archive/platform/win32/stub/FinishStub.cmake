# Makes the linked image the Windows stub: drops its base relocation table
# (the image is linked without dynamic base, so nothing reads it), reports
# its size, pads it to SIZE bytes with stubfix (which records that length as
# SETUP_BLOCK_OFFSET), or, when the image is larger, pads it to the next 512
# bytes and says so.
# Input: IMAGE, OUT, STUBFIX, SIZE, OBJCOPY.
get_filename_component(name ${OUT} NAME)
execute_process(COMMAND ${OBJCOPY} --remove-section .reloc ${IMAGE} ${OUT} RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "${name}: ${OBJCOPY} could not remove the relocation table")
endif()
file(SIZE ${OUT} image_size)
math(EXPR room "${SIZE} - ${image_size}")
if(image_size GREATER SIZE)
  math(EXPR over "${image_size} - ${SIZE}")
  message("${name}: image ${image_size} bytes, ${over} bytes more than ${SIZE}; padding to a multiple of 512 instead")
  execute_process(COMMAND ${STUBFIX} ${OUT} --align 512 RESULT_VARIABLE result)
else()
  message("${name}: image ${image_size} bytes of ${SIZE} (${room} to spare); padding to ${SIZE}")
  execute_process(COMMAND ${STUBFIX} ${OUT} --size ${SIZE} RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${name}: stubfix failed")
endif()
