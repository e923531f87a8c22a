# The decoder's sources: its library here, and the Windows stubs' build,
# which compiles them with the cross compiler.
set(archive_inflate_sources
  ${CMAKE_CURRENT_LIST_DIR}/blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
)
