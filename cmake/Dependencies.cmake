# zlib: Debian's zlib1g-dev natively, libz-mingw-w64-dev (static) for Windows.
if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# OpenSSL (Debian's libssl-dev), natively only: the publisher's tool signs with libcrypto, the portable
# signature check uses it where there is no CNG, and the native HTTP client speaks TLS with libssl. The
# installer itself uses CNG and Schannel.
if(NOT WIN32)
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
endif()

# GoogleTest from Debian's source copy, built with each toolchain (and its sanitizer flags).
set(VALDERA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VALDERA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Test names carry the build they come from: "linux.zip_file_test", "win64.zip_file_test".
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(VALDERA_TEST_PREFIX "win64.")
    else()
        set(VALDERA_TEST_PREFIX "win32.")
    endif()
else()
    set(VALDERA_TEST_PREFIX "linux.")
endif()

# valdera_add_test(NAME SOURCES... [LIBS ...]): one test program, run by CTest (under Wine for Windows builds).
function(valdera_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main valdera_flags)
    valdera_include_root(tests tests_root)
    target_include_directories(${name} PRIVATE ${tests_root})
    add_test(NAME ${VALDERA_TEST_PREFIX}${name} COMMAND ${name})
    if(ARG_LABELS)
        set_tests_properties(${VALDERA_TEST_PREFIX}${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# valdera_add_test_library(NAME SOURCES... [LIBS ...]): code that several test programs share (a scripted
# server, a file writer), seeing the test folders' headers like the tests themselves.
function(valdera_add_test_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC valdera_flags ${ARG_LIBS})
    valdera_include_root(tests tests_root)
    target_include_directories(${name} PUBLIC ${tests_root})
endfunction()

# valdera_add_fuzzer(NAME SOURCES... [LIBS ...]): a libFuzzer program fuzz_NAME, built only with VALDERA_FUZZ.
function(valdera_add_fuzzer name)
    if(NOT VALDERA_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} valdera_flags)
    valdera_include_root(tests tests_root)
    target_include_directories(fuzz_${name} PRIVATE ${tests_root})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
