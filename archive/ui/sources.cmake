# The wizard's sources: its library here, and the Windows stubs' build,
# which compiles them with the cross compiler.
set(archive_ui_sources
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/winmain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wizard.cpp
)
