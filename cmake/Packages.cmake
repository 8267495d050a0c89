# The publisher's key and the sample packages (Windows builds only: the program is built there, and the
# packages carry the launcher stand-in, a Windows program).
#
# VALDERA_PUBLISHER_KEY (declared in cmake/Options.cmake): the path of the publisher's public key, a P-256
# SubjectPublicKeyInfo in PEM (`openssl pkey -pubout`, `valdera-sign keygen`). The installer refuses every
# package that does not carry this key's signature. Empty (the default): the build makes a throwaway key pair
# once, in <build>/publisher-key/ (publisher.pem, publisher.pub.pem), signs the sample packages with it, and
# warns at every configure; with a key given, the sample packages stay unsigned, since the build has no
# private key for them.
#
# Targets:
#   valdera_packages        builds <build>/packages/Cliente*.zip and their SHA256SUMS (tools/packages)
#   valdera_publisher_key   INTERFACE library for the program: puts publisher_key_point.h, generated here
#                           from the key with its macro VALDERA_PUBLISHER_KEY_POINT, on the include path
if(NOT WIN32)
    return()
endif()

# The package builder, its check and the key's check are Python scripts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VALDERA_PACKAGES_DIR ${CMAKE_BINARY_DIR}/packages)
if(VALDERA_PUBLISHER_KEY STREQUAL "")
    # Made once and kept, so that a new configuration does not re-sign packages already served.
    set(key_dir ${CMAKE_BINARY_DIR}/publisher-key)
    set(VALDERA_SIGNING_KEY ${key_dir}/publisher.pem)
    set(VALDERA_PUBLIC_KEY ${key_dir}/publisher.pub.pem)
    if(NOT EXISTS ${VALDERA_SIGNING_KEY} OR NOT EXISTS ${VALDERA_PUBLIC_KEY})
        find_program(VALDERA_OPENSSL openssl REQUIRED)
        file(MAKE_DIRECTORY ${key_dir})
        # openssl writes the private key readable by its owner only.
        execute_process(
            COMMAND ${VALDERA_OPENSSL} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
                    -out ${VALDERA_SIGNING_KEY}
            COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
        execute_process(
            COMMAND ${VALDERA_OPENSSL} pkey -in ${VALDERA_SIGNING_KEY} -pubout -out ${VALDERA_PUBLIC_KEY}
            COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
        message(STATUS "Made a throwaway publisher key pair in ${key_dir}")
    endif()
    # On every configure, not only the first: a build that trusts a throwaway key is no release.
    message(WARNING "VALDERA_PUBLISHER_KEY is empty: this build trusts the throwaway key pair in ${key_dir}, "
                    "not the publisher's. It is for tests and demos only, and its program says so in its window's "
                    "title and file description; scripts/release refuses to make a release without the "
                    "publisher's key.")
else()
    set(VALDERA_SIGNING_KEY "")
    set(VALDERA_PUBLIC_KEY ${VALDERA_PUBLISHER_KEY})
endif()

execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/packages/publisher_key.py ${VALDERA_PUBLIC_KEY}
            --header ${VALDERA_GENERATED_DIR}/publisher_key_point.h
    RESULT_VARIABLE key_result ERROR_VARIABLE key_error ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT key_result EQUAL 0)
    message(FATAL_ERROR "VALDERA_PUBLISHER_KEY must be the path of a P-256 public key in PEM "
                        "(SubjectPublicKeyInfo, as `openssl pkey -pubout` writes it), or empty for a throwaway "
                        "key pair: ${key_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${VALDERA_PUBLIC_KEY} ${PROJECT_SOURCE_DIR}/tools/packages/publisher_key.py)

add_library(valdera_publisher_key INTERFACE)
target_include_directories(valdera_publisher_key INTERFACE ${VALDERA_GENERATED_DIR})
