# The posix thread flavour, so that std::thread and std::mutex work.
set(CMAKE_C_COMPILER ${VALDERA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VALDERA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VALDERA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VALDERA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program links libstdc++, libgcc and winpthread statically: it needs no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
