# Makes the linked image the Windows stub: drops its base relocation table
# (the image is linked without dynamic base, so nothing reads it), reports
# its size and the room left, and pads it to SIZE bytes with stubfix (which
# records that length as SETUP_BLOCK_OFFSET). An image larger than SIZE fails
# the build: every archive made with this stub keeps its set-up block at
# SIZE, so growing the stub is a decision (ARCHIVE_WIN32_STUB_SIZE in
# archive/platform/win32/CMakeLists.txt), never a side effect.
# Input: IMAGE, OUT, STUBFIX, SIZE, OBJCOPY.
get_filename_component(name ${OUT} NAME)
# objcopy stamps the PE header with the time it runs unless
# SOURCE_DATE_EPOCH names another; nothing reads the stamp, so it is always
# 0, and every build of one commit gives the same stub.
set(ENV{SOURCE_DATE_EPOCH} 0)
execute_process(COMMAND ${OBJCOPY} --remove-section .reloc ${IMAGE} ${OUT} RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "${name}: ${OBJCOPY} could not remove the relocation table")
endif()
file(SIZE ${OUT} image_size)
math(EXPR room "${SIZE} - ${image_size}")
if(image_size GREATER SIZE)
  math(EXPR over "${image_size} - ${SIZE}")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${name}: image ${image_size} bytes, ${over} bytes more than ${SIZE}: make room "
                      "(docs/windows.md), or raise ARCHIVE_WIN32_STUB_SIZE by a 512-byte step")
endif()
message("${name}: image ${image_size} bytes of ${SIZE} (${room} to spare); padding to ${SIZE}")
execute_process(COMMAND ${STUBFIX} ${OUT} --size ${SIZE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${name}: stubfix failed")
endif()
