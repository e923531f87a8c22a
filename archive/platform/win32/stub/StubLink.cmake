# How every Windows program of this sub-build is linked: without the C and
# C++ run-time libraries, from the door's own entry point. Shared with the
# link check in tests/win32, which shows that a missing entry point or
# export fails the link.

# 32-bit x86 names C symbols with a leading underscore, and ld takes the
# entry point by its linker name. Given by the wrong name, ld only warns and
# --gc-sections then drops the whole program; --require-defined makes that an
# error. The stdcall procedures of a .def (WNDPROC is _WNDPROC@16 there) are
# found by their plain names without a warning for each.
#
# The headers name the oldest Windows the imports run on: Windows XP (5.1)
# for 32-bit x86, whose KERNEL32 first has every call the door makes
# (TzSpecificLocalTimeToSystemTime among them), and Windows XP x64 (5.2),
# the first 64-bit Windows. Left alone, ld claims 4.0 for the 32-bit image.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(STUB_SYMBOL_PREFIX _)
  set(STUB_ARCH_LINK_OPTIONS -Wl,--enable-stdcall-fixup)
  set(STUB_WINDOWS_VERSION 5 1)
else()
  set(STUB_SYMBOL_PREFIX "")
  set(STUB_ARCH_LINK_OPTIONS "")
  set(STUB_WINDOWS_VERSION 5 2)
endif()
list(GET STUB_WINDOWS_VERSION 0 major)
list(GET STUB_WINDOWS_VERSION 1 minor)
list(APPEND STUB_ARCH_LINK_OPTIONS -Wl,--major-os-version,${major},--minor-os-version,${minor}
  -Wl,--major-subsystem-version,${major},--minor-subsystem-version,${minor})

# The sections of the image (stub.ld): as few as the program needs, since
# each takes whole 512-byte steps of the file.
set(STUB_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/stub.ld)

# stub_link(TARGET windows|console): links TARGET that way. Not relocatable
# (no ASLR): an executable is loaded at its own base, and the base relocation
# table, over 1 KB in the 32-bit stub, would not leave the program room
# within the set-up block's offset. The linker still writes the table for an
# image with exports; FinishStub.cmake removes it.
function(stub_link target subsystem)
  set(entry ${STUB_SYMBOL_PREFIX}WinMainCRTStartup)
  target_link_options(${target} PRIVATE -nostdlib -nostartfiles -s -Wl,-e,${entry} -Wl,--require-defined=${entry}
    -Wl,--subsystem,${subsystem} -Wl,--gc-sections -Wl,--no-insert-timestamp -Wl,--disable-reloc-section
    -Wl,-T,${STUB_LINKER_SCRIPT} -Wl,--orphan-handling=error ${STUB_ARCH_LINK_OPTIONS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${STUB_LINKER_SCRIPT})
  target_link_libraries(${target} PRIVATE shell32 user32 gdi32 kernel32 gcc)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
