# Cross toolchain for the Windows stubs: Debian's MinGW-w64, whose compilers
# are named MINGW_ARCH-w64-mingw32-* (MINGW_ARCH i686 from
# g++-mingw-w64-i686, x86_64 from g++-mingw-w64-x86-64). MINGW_ARCH is given
# on the command line that names this file.
if(NOT MINGW_ARCH)
  message(FATAL_ERROR "mingw-w64.cmake: set MINGW_ARCH to i686 or x86_64")
endif()
# The compiler checks' own projects read this file again and need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_ARCH)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})

set(MINGW_PREFIX ${MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_NM ${MINGW_PREFIX}-nm CACHE FILEPATH "nm of the cross toolchain")

# Headers and libraries come from the cross tree only; programs run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
