# The Win32 door's sources, compiled by the Windows stubs' build (stub/).
set(archive_win32_sources
  ${CMAKE_CURRENT_LIST_DIR}/door.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
)
