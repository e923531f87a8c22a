# The extract layer's sources: its library here, and the Windows stubs'
# build, which compiles them with the cross compiler.
set(archive_extract_sources
  ${CMAKE_CURRENT_LIST_DIR}/byte_count.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shown_paths.cpp
)
