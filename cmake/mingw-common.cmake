# Shared part of the MinGW-w64 toolchains: compilers of the win32 thread model
# (no winpthread DLL), and fully static links so that the modules and test
# programs import nothing but Windows system DLLs.
set(CMAKE_C_COMPILER ${SORV_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${SORV_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${SORV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# No link time in the PE header: the same sources give the same module bytes.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
