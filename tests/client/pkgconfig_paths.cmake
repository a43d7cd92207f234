# The client library's pkg-config file for install directories given relative, absolute below the
# prefix, and outside it: each names the right directory, and a copy moved to another prefix finds its
# own library directory through pkg-config --define-prefix (for a libdir one level below the prefix,
# the layout that option understands).
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P pkgconfig_paths.cmake
cmake_minimum_required(VERSION 3.25)
list(APPEND CMAKE_MODULE_PATH "${SOURCE_DIR}/cmake")
include(TokenpromptPkgConfigPaths OPTIONAL)
set(PROJECT_VERSION 0.0)
set(CMAKE_INSTALL_PREFIX /usr)
set(cases "lib/x86_64-linux-gnu|/usr/lib/x86_64-linux-gnu" "/usr/lib/x86_64-linux-gnu|/usr/lib/x86_64-linux-gnu"
          "lib|/usr/lib" "/usr/lib|/usr/lib" "/opt/tp/lib|/opt/tp/lib")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 CMAKE_INSTALL_LIBDIR)
    list(GET case 1 expected)
    set(CMAKE_INSTALL_INCLUDEDIR include)
    unset(CMAKE_INSTALL_FULL_LIBDIR)
    unset(CMAKE_INSTALL_FULL_INCLUDEDIR)
    include(GNUInstallDirs)
    GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_LIBDIR CMAKE_INSTALL_LIBDIR LIBDIR)
    GNUInstallDirs_get_absolute_install_dir(CMAKE_INSTALL_FULL_INCLUDEDIR CMAKE_INSTALL_INCLUDEDIR INCLUDEDIR)
    if(COMMAND tp_pkgconfig_dirs)
        tp_pkgconfig_dirs()
    endif()
    file(REMOVE_RECURSE "${WORK_DIR}")
    configure_file("${SOURCE_DIR}/packaging/tokenprompt-client.pc.in" "${WORK_DIR}/pc/tokenprompt-client.pc" @ONLY)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${WORK_DIR}/pc" pkg-config
                            --variable=libdir tokenprompt-client
                    OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT libdir STREQUAL expected)
        message(SEND_ERROR "LIBDIR ${CMAKE_INSTALL_LIBDIR}: libdir is '${libdir}', not '${expected}'")
    endif()
    # Moved under another prefix, found by pkg-config --define-prefix (which takes the directory above
    # the .pc file's for the prefix, so a libdir one level below it).
    if(expected STREQUAL "/usr/lib")
        string(REPLACE "/usr/" "" tail "${expected}")
        set(moved "${WORK_DIR}/relocated/${tail}")
        file(COPY "${WORK_DIR}/pc/tokenprompt-client.pc" DESTINATION "${moved}/pkgconfig")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${moved}/pkgconfig" pkg-config
                                --define-prefix --variable=libdir tokenprompt-client
                        OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        # pkg-config writes the prefix it found for a shell: a blank in the path as "\ ".
        string(REPLACE "\\ " " " libdir "${libdir}")
        if(NOT libdir STREQUAL moved)
            message(SEND_ERROR "LIBDIR ${CMAKE_INSTALL_LIBDIR}, relocated: libdir is '${libdir}', not '${moved}'")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
