# The code is built in layers, each depending only on the layers below it:
#
#   app/             the installer itself: entry, state, the window TForm1 and its handlers, the install sequence
#   ui/              the window toolkit: application, forms, controls, DPI, PNG pictures
#   core/ install/   reusable parts: file streams, HTTP client, thread, progress, size text; ZIP reader,
#                    signatures, shortcut, launch
#   base/            what every layer shares: Win32 owners, system error texts, text conversion
#
# Headers are included by their path from the project root ("core/http/http_client.h"), but no target sees
# the whole tree: each folder has an include root of its own in the build folder holding only that folder,
# and a library hands its root to what links it. A layer therefore cannot include a header of a layer
# above it: that header is not on its include path, and the build fails.
set(VALDERA_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# valdera_include_root(FOLDER OUT): the include root that shows the project folder FOLDER alone.
function(valdera_include_root folder out)
    set(root ${VALDERA_INCLUDE_ROOTS}/${folder})
    if(NOT EXISTS ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# valdera_layer_library(NAME FOLDER SOURCES... [BELOW libraries...] [SYSTEM libraries...]): a static
# library of the project folder FOLDER, whose headers it and its users see, linking the project libraries
# BELOW (each from a lower layer or its own) and the system libraries SYSTEM.
function(valdera_layer_library name folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;BELOW;SYSTEM" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    valdera_include_root(${folder} root)
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC valdera_flags ${ARG_BELOW} ${ARG_SYSTEM})
endfunction()
