# Writes the module-definition file of archive.exe: module name ARCHIVE, and
# the exported procedures WNDPROC (ordinal 1) and CANCELDLGPROC (ordinal 3)
# under their plain names. Their linker names are found in the objects: C++
# names mangled as _Z<length><name>..., or the plain name when declared
# extern "C".
# Input: NM, OBJECTS (object files separated by "|"), OUT.
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
execute_process(COMMAND ${NM} --defined-only -g ${OBJECTS}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "MakeDef: ${NM} failed")
endif()
set(text "NAME ARCHIVE\nEXPORTS\n")
foreach(entry "WNDPROC;1" "CANCELDLGPROC;3")
  list(GET entry 0 name)
  list(GET entry 1 ordinal)
  string(LENGTH ${name} length)
  string(REGEX MATCH " T (_Z${length}${name}[A-Za-z0-9_]*|${name})\n" found "${symbols}")
  if(found)
    set(text "${text}    ${name}=${CMAKE_MATCH_1} @${ordinal}\n")
  else()
    message(STATUS "archive.exe: the program defines no ${name} yet; not exported")
  endif()
endforeach()
file(WRITE ${OUT}.new "${text}")
# Rewrite only on change, so that an unchanged set of exports relinks nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
file(REMOVE ${OUT}.new)
