# Windows looks for a library that a program imports in the program's own folder before its system folder,
# unless the library is one of the system's known DLLs (mapped from the system folder whatever the order).
# An installer runs from Downloads, where a web site can leave a DLL of any name: every system library that
# is not a known DLL on every Windows the program runs on is therefore loaded late, on its first call, once
# the program's entry has limited the search to the system folder (base/library_search.h). GNU ld cannot
# write a load configuration (binutils 2.40 leaves its directory empty), so DependentLoadFlags is no
# choice here.
#
# valdera_delay_load_library(NAME): the imported target delayload::NAME, a delay-load import library of
# NAME.dll made once at configure time from mingw-w64's import library (every function it names), with
# dlltool. Link it where NAME would be linked.
function(valdera_delay_load_library name)
    if(TARGET delayload::${name})
        return()
    endif()
    set(folder ${CMAKE_BINARY_DIR}/delay-load)
    set(archive ${folder}/lib${name}_delay.a)
    set(import_library /usr/${VALDERA_MINGW_TRIPLE}/lib/lib${name}.a)
    if(NOT EXISTS ${archive} OR ${import_library} IS_NEWER_THAN ${archive})
        file(MAKE_DIRECTORY ${folder})
        execute_process(COMMAND ${VALDERA_MINGW_TRIPLE}-nm --defined-only ${import_library}
                        OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
        # 32-bit import libraries decorate stdcall names (__imp__Name@8): the definition keeps the
        # decoration, and --kill-at imports the plain name, as the DLL exports it.
        if(CMAKE_SIZEOF_VOID_P EQUAL 8)
            set(prefix "__imp_")
            set(kill_at "")
        else()
            set(prefix "__imp__")
            set(kill_at "--kill-at")
        endif()
        string(REGEX MATCHALL " I ${prefix}[^\n]+" found "${symbols}")
        set(exports "")
        foreach(symbol IN LISTS found)
            string(REPLACE " I ${prefix}" "" symbol "${symbol}")
            list(APPEND exports "${symbol}")
        endforeach()
        list(REMOVE_DUPLICATES exports)
        list(SORT exports)
        list(JOIN exports "\n" export_lines)
        file(WRITE ${folder}/${name}.def "LIBRARY ${name}.dll\nEXPORTS\n${export_lines}\n")
        # Relative names and a fixed temporary prefix: dlltool names its symbols after them, and a symbol
        # that carried the build folder would make two builds of one commit differ.
        execute_process(COMMAND ${VALDERA_MINGW_TRIPLE}-dlltool ${kill_at} --input-def ${name}.def
                                --output-delaylib lib${name}_delay.a --dllname ${name}.dll
                                --temp-prefix ${name}_delay
                        WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    add_library(delayload::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(delayload::${name} PROPERTIES IMPORTED_LOCATION ${archive})
endfunction()

# The system libraries the programs import that are not known DLLs from Vista to Windows 10 (bcrypt,
# crypt32, secur32, userenv, msimg32, oleacc and winhttp are known on none; comctl32 comes from the side-by-side
# store that the manifest names, which a delay load goes through as well).
set(VALDERA_DELAY_LOADED_LIBRARIES bcrypt crypt32 secur32 userenv msimg32 oleacc winhttp comctl32)
if(WIN32)
    foreach(library IN LISTS VALDERA_DELAY_LOADED_LIBRARIES)
        valdera_delay_load_library(${library})
    endforeach()
endif()

# valdera_program_entry(TARGET): the Windows program TARGET starts at base/program_start.cpp's
# ValderaProgramStart, which limits the library search before the C runtime's own entry runs, and loads its
# delayed imports from the system folder; the build then checks its imports and entry. (32-bit C names carry
# a leading underscore.)
function(valdera_program_entry target)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:valdera_program_start>)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        target_link_options(${target} PRIVATE -Wl,--entry=ValderaProgramStart)
    else()
        target_link_options(${target} PRIVATE -Wl,--entry=_ValderaProgramStart)
    endif()
    # A new import that is not a known DLL fails the build of either architecture (cmake/check_imports.py).
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_imports.py
                               ${VALDERA_MINGW_TRIPLE}-objdump ${VALDERA_MINGW_TRIPLE}-nm $<TARGET_FILE:${target}>
                       VERBATIM)
endfunction()
