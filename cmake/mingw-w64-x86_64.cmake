# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for std::thread).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZENTROVA_CROSS_PREFIX="<a;b>" ...
# ZENTROVA_CROSS_PREFIX lists the prefixes of the libraries cross-built for it (scripts/windows-deps
# prints them). Nothing of the host's is found: no headers, libraries, CMake packages or
# pkg-config files outside the mingw-w64 sysroot and those prefixes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTROVA_CROSS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ZENTROVA_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross-built libraries' files; the host's would answer with GTK's and
# the host ICU's paths without a word.
set(_pkg_config_dirs)
foreach(_prefix IN LISTS ZENTROVA_CROSS_PREFIX)
  list(APPEND _pkg_config_dirs "${_prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _pkg_config_dirs "${_pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The programs need no mingw DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
