# Windows ARM64 with Debian's clang 14 over a mingw-w64 sysroot of our own
# (UCRT, libc++), built by scripts/toolchain-windows-arm64.sh; tests run under
# an arm64 wine on qemu-aarch64 (scripts/wine-arm64-root.sh makes it,
# cmake/wine-arm64-run.sh runs a program in it). Both live in build/deps and
# are made here, at the first configure, when they are missing or stale.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)

get_filename_component(casts_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(casts_toolchain "${casts_top}/build/deps/toolchain-windows-arm64")
set(casts_wine_root "${casts_top}/build/deps/wine-arm64-root")
if(NOT CMAKE_IN_TRY_COMPILE)
  execute_process(COMMAND "${casts_top}/scripts/toolchain-windows-arm64.sh" "${casts_toolchain}"
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "no Windows ARM64 toolchain: scripts/toolchain-windows-arm64.sh failed")
  endif()
  # Without the runner the programs still build; their tests then fail with
  # the runner's message.
  execute_process(COMMAND "${casts_top}/scripts/wine-arm64-root.sh" "${casts_wine_root}"
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(WARNING "no runner for the Windows ARM64 tests: scripts/wine-arm64-root.sh failed")
  endif()
endif()

set(CMAKE_C_COMPILER "${casts_toolchain}/bin/aarch64-w64-mingw32-clang")
set(CMAKE_CXX_COMPILER "${casts_toolchain}/bin/aarch64-w64-mingw32-clang++")
set(CMAKE_RC_COMPILER "${casts_toolchain}/bin/aarch64-w64-mingw32-windres")
set(CMAKE_AR "${casts_toolchain}/bin/aarch64-w64-mingw32-ar")
set(CMAKE_RANLIB "${casts_toolchain}/bin/aarch64-w64-mingw32-ranlib")
set(CMAKE_FIND_ROOT_PATH "${casts_toolchain}/aarch64-w64-mingw32")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-arm64-run.sh")
