# The code is built in layers, each depending only on the layers below it:
#
#   app/             the installer itself: entry, state, the window TForm1 and its handlers, the install sequence
#   uninstaller/     Desinstalar.exe, a program of its own beside app/: the removal, its messages, its copy
#   ui/              the window toolkit: application, forms, controls, DPI, PNG pictures
#   core/ install/   reusable parts: file streams, HTTP client, thread, progress, size text, folders (core/);
#                    install/ a folder and a library each: zip/ the ZIP reader, trust/ the package's
#                    signature and key, registration/ the record and its removal, the installation's names,
#                    the programs-list entry, shortcuts, folder access, desktop user, launch/ the launch
#   base/            what every layer shares: handle owners, folder-relative file work, system error texts,
#                    text conversion, the lock and condition variable, positioned reads, the bound of one
#                    system call
#
# Headers are included by their path from the project root ("core/http/http_client.h"), but no target sees
# the whole tree: each library's folder has an include root of its own in the build folder holding only that
# folder, and a library hands its root to what links it. A layer therefore cannot include a header of a layer
# above it, nor a folder of install/ one it does not link (install/CMakeLists.txt draws which links which):
# that header is not on its include path, and the build fails.
set(VALDERA_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# valdera_include_root(FOLDER OUT): the include root that shows the project folder FOLDER alone (a folder
# below the project's top, such as install/zip, is shown at its place and without its neighbours).
function(valdera_include_root folder out)
    string(REPLACE "/" "-" name ${folder})
    set(root ${VALDERA_INCLUDE_ROOTS}/${name})
    if(NOT EXISTS ${root}/${folder})
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# valdera_layer_library(NAME FOLDER SOURCES... [BELOW libraries...] [SYSTEM libraries...]): a static
# library of the project folder FOLDER, whose headers it and its users see, linking the project libraries
# BELOW (each from a lower layer, its own, or for a folder of install/ one it stands on) and the system
# libraries SYSTEM.
function(valdera_layer_library name folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;BELOW;SYSTEM" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    valdera_include_root(${folder} root)
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC valdera_flags ${ARG_BELOW} ${ARG_SYSTEM})
endfunction()
