# Values the build hands to the program, and build switches.

set(VALDERA_SERVER_URL "http://127.0.0.1:18437/" CACHE STRING
    "Root of the download server: an http or https URL ending in '/'")
if(NOT VALDERA_SERVER_URL MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?/$")
    message(FATAL_ERROR "VALDERA_SERVER_URL must be an http or https URL of a host's root ending in '/', "
                        "such as https://example.com/ (got '${VALDERA_SERVER_URL}')")
endif()

# The largest package the installer downloads: a longer announced length is refused before the archive
# is sized or written, and a body of unannounced length when it grows past it. The packages are a few
# hundred MB; 4 GiB leaves them room to grow and is where a ZIP archive without ZIP64 ends anyway.
set(VALDERA_MAX_PACKAGE_SIZE "4294967296" CACHE STRING "Largest package the installer downloads, in bytes")
string(LENGTH "${VALDERA_MAX_PACKAGE_SIZE}" max_package_digits)
if(NOT VALDERA_MAX_PACKAGE_SIZE MATCHES "^[1-9][0-9]*$" OR max_package_digits GREATER 18)
    message(FATAL_ERROR "VALDERA_MAX_PACKAGE_SIZE must be a byte count of 1 to 18 digits, such as 4294967296 "
                        "(got '${VALDERA_MAX_PACKAGE_SIZE}')")
endif()

# The most connections a large package is fetched over at once (core/http/parallel_download.h): a long
# lossy link caps each TCP connection, and four carry four times as much, as download managers find; 1
# fetches every package over one connection. At most 8: more would hold a server's connections for one
# player, and past four the gain on such links is small.
set(VALDERA_MAX_CONNECTIONS "4" CACHE STRING "Most connections a large package is fetched over at once (1 to 8)")
if(NOT VALDERA_MAX_CONNECTIONS MATCHES "^[1-8]$")
    message(FATAL_ERROR "VALDERA_MAX_CONNECTIONS must be a whole number from 1 to 8 (got '${VALDERA_MAX_CONNECTIONS}')")
endif()

# The oldest release of the packages that the installer takes: a package signed for an older release is
# refused, so that an old package served again (over plain HTTP anyone on the way can) is not installed.
# A release build sets it to the release of the packages served when it is made (scripts/release
# --minimum-release); the build's own sample packages are signed at it.
set(VALDERA_MINIMUM_RELEASE "1" CACHE STRING
    "Oldest package release the installer takes: a whole number of at most 18 digits")
string(LENGTH "${VALDERA_MINIMUM_RELEASE}" minimum_release_digits)
if(NOT VALDERA_MINIMUM_RELEASE MATCHES "^(0|[1-9][0-9]*)$" OR minimum_release_digits GREATER 18)
    message(FATAL_ERROR "VALDERA_MINIMUM_RELEASE must be a release number: at most 18 digits, without leading "
                        "zeros, such as 7 (got '${VALDERA_MINIMUM_RELEASE}')")
endif()

# The publisher's public key (see cmake/Packages.cmake, which checks it and compiles it in); empty, the
# build trusts a throwaway key pair of its own. Such a build must not pass for a release, so its program says
# so where a player looks: in the window's title (otherwise "Form1") and in the file description of the
# version resource. No parentheses in the title: the tests find the window by a pattern of it.
set(VALDERA_PUBLISHER_KEY "" CACHE FILEPATH
    "The publisher's P-256 public key in PEM; empty: a throwaway key pair made in the build folder")
if(VALDERA_PUBLISHER_KEY STREQUAL "")
    set(VALDERA_THROWAWAY_KEY 1) # the run's log says so too
    set(VALDERA_WINDOW_TITLE "TESTE - sem a chave de assinatura oficial")
    set(VALDERA_FILE_DESCRIPTION "Instalador do cliente Valdera QX - TESTE, sem a chave de assinatura oficial")
else()
    set(VALDERA_THROWAWAY_KEY 0)
    set(VALDERA_WINDOW_TITLE "Form1")
    set(VALDERA_FILE_DESCRIPTION "Instalador do cliente Valdera QX")
endif()
# The title for the tests, the demo and the benchmarks, which find the window by it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/window-title.txt CONTENT "${VALDERA_WINDOW_TITLE}")

# The names the installed game shows in Windows' list of installed programs (Settings > Apps): its name,
# its publisher and its version. By default the product name, the company and the version of the program's
# version resource.
set(VALDERA_DISPLAY_NAME "Valdera QX" CACHE STRING "The game's name in Windows' list of installed programs")
set(VALDERA_PUBLISHER "Valdera QX" CACHE STRING "The publisher in Windows' list of installed programs")
set(VALDERA_DISPLAY_VERSION "${PROJECT_VERSION}" CACHE STRING
    "The game's version in Windows' list of installed programs")
foreach(name VALDERA_DISPLAY_NAME VALDERA_PUBLISHER VALDERA_DISPLAY_VERSION)
    # They become wide string literals in the program.
    if("${${name}}" STREQUAL "" OR "${${name}}" MATCHES "[\\\"\n\r\t]")
        message(FATAL_ERROR "${name} must be a text of its own, without quotes, backslashes or line breaks "
                            "(got '${${name}}')")
    endif()
endforeach()

option(VALDERA_BUILD_TESTS "Build the test programs" ON)
option(VALDERA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(VALDERA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${VALDERA_GENERATED_DIR}/build_config.h @ONLY)

add_library(valdera_build_config INTERFACE)
target_include_directories(valdera_build_config INTERFACE ${VALDERA_GENERATED_DIR})

# Warnings and common flags for the project's own targets.
add_library(valdera_flags INTERFACE)
target_compile_options(valdera_flags INTERFACE -Wall -Wextra)
if(WIN32)
    target_compile_definitions(valdera_flags INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                       _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()
if(VALDERA_SANITIZE)
    target_compile_options(valdera_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(valdera_flags INTERFACE -fsanitize=address,undefined)
endif()

# ---- Reproducible Windows programs -------------------------------------------------------------------
# Two clean builds of one commit, in any folders and at any time, give byte-identical programs, so that
# anyone can rebuild a published installer and compare (scripts/release builds it twice and compares).
# The compiler reads SOURCE_DATE_EPOCH for __DATE__ and __TIME__; scripts/release sets it from the commit.
if(WIN32)
    # No build folder in the objects (__FILE__, debug records): source paths read "./...", generated ones
    # "build/...". The build folder's rule comes last because GCC applies the last matching rule, and the
    # build folder may lie inside the source tree.
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                        "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
    # The linker would otherwise stamp the PE header with the time of the link.
    add_link_options(LINKER:--no-insert-timestamp)
    # Archives without member times, owners and modes, whichever default the binutils were built with.
    foreach(lang C CXX)
        set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
        set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
        set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
    endforeach()
endif()
# ---- end of reproducible Windows programs -------------------------------------------------------------

# Windows test programs of the 64-bit build run under wine64 from plain ctest, each in a Wine session of its
# own that the test harness (tests/harness) starts and stops.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# libFuzzer builds (clang): every project target is instrumented; fuzz targets link the fuzzer's main.
option(VALDERA_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VALDERA_FUZZ)
    target_compile_options(valdera_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(valdera_flags INTERFACE -fsanitize=address,undefined)
endif()
