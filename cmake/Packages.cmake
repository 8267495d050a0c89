# Sample packages and the pinned package digests (Windows builds only: the packages carry the
# launcher stand-in, a Windows program).
#
# VALDERA_PACKAGE_DIGESTS: the SHA-256 digests, lowercase hex, that the installer requires of
# Cliente.zip, Cliente2.zip and Cliente3.zip, in that order, separated by ";". Empty (the default)
# pins the digests of the sample packages that this build makes.
#
# Targets:
#   valdera_packages         builds <build>/packages/Cliente*.zip, their SHA256SUMS and
#                            <build>/generated/package_digests.h (tools/packages)
#   valdera_package_digests  INTERFACE library for the program: puts package_digests.h, with its
#                            macros VALDERA_PACKAGE_DIGEST_1..3, on the include path and makes sure
#                            it is generated first
if(NOT WIN32)
    return()
endif()

set(VALDERA_PACKAGE_DIGESTS "" CACHE STRING
    "SHA-256 digests (lowercase hex) of Cliente.zip;Cliente2.zip;Cliente3.zip; empty: those of the sample packages")
if(NOT VALDERA_PACKAGE_DIGESTS STREQUAL "")
    set(digest_pattern "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
    string(REPEAT "${digest_pattern}" 8 digest_pattern)
    if(NOT VALDERA_PACKAGE_DIGESTS MATCHES "^${digest_pattern};${digest_pattern};${digest_pattern}$")
        message(FATAL_ERROR "VALDERA_PACKAGE_DIGESTS must be three SHA-256 digests of 64 lowercase hex digits "
                            "separated by ';', for Cliente.zip, Cliente2.zip and Cliente3.zip in that order, "
                            "or empty for the sample packages' own (got '${VALDERA_PACKAGE_DIGESTS}')")
    endif()
endif()

# The package builder and its check are Python scripts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VALDERA_PACKAGES_DIR ${CMAKE_BINARY_DIR}/packages)
set(VALDERA_PACKAGE_DIGESTS_HEADER ${VALDERA_GENERATED_DIR}/package_digests.h)

add_library(valdera_package_digests INTERFACE)
target_include_directories(valdera_package_digests INTERFACE ${VALDERA_GENERATED_DIR})
add_dependencies(valdera_package_digests valdera_packages)
