# libtokenprompt-client: its manual pages (section 3), pkg-config file and exported names, and its two
# Debian packages beside the program's: libtokenprompt-client0 (the shared library) and
# libtokenprompt-client-dev (header, link, pkg-config file, manual pages, examples). Included by
# TokenpromptPackaging.cmake before CPack. The pages are made in every build (tests/docs checks them);
# installing and packaging the library waits for its target, tokenprompt-client.

set(TP_CLIENT_SOVERSION 0)
set(TP_CLIENT_PACKAGE libtokenprompt-client${TP_CLIENT_SOVERSION})
set(TP_CLIENT_DEV_PACKAGE libtokenprompt-client-dev)

# One page per group of functions; every other function's page is a .so link to its group's page.
set(TP_CLIENT_MAN_PAGES tokenprompt-client tp_client_new tp_client_exit_status tp_verify_pin tp_notice
    tp_choose_file tp_view_transaction tp_call_process)
set(TP_CLIENT_MAN_LINKS
    "tp_result_string:tokenprompt-client"
    "tp_client_free:tp_client_new" "tp_client_set_program:tp_client_new" "tp_client_set_key_file:tp_client_new"
    "tp_client_set_environment:tp_client_new" "tp_client_use_session:tp_client_new" "tp_client_set_user:tp_client_new"
    "tp_client_set_pin_prompt:tp_verify_pin" "tp_client_set_pin_error:tp_verify_pin" "tp_client_set_pin_language:tp_verify_pin"
    "tp_client_cancel:tp_client_new"
    "tp_client_signal:tp_client_exit_status" "tp_client_error:tp_client_exit_status"
    "tp_client_errno:tp_client_exit_status"
    "tp_set_pin:tp_verify_pin" "tp_change_pin:tp_verify_pin" "tp_wipe:tp_verify_pin"
    "tp_view_press_ok:tp_view_transaction" "tp_view_key_generation:tp_view_transaction"
    "tp_view_close:tp_view_transaction"
    "tp_client_version:tokenprompt-client"
    "tp_call_fd:tp_call_process" "tp_call_free:tp_call_process" "tp_call_start_verify_pin:tp_call_process"
    "tp_call_start_set_pin:tp_call_process" "tp_call_start_change_pin:tp_call_process"
    "tp_call_start_notice:tp_call_process" "tp_call_start_choose_file:tp_call_process"
    "tp_call_start_view_transaction:tp_call_process" "tp_call_start_view_press_ok:tp_call_process"
    "tp_call_start_view_key_generation:tp_call_process" "tp_call_start_view_close:tp_call_process")
set(_man3 "${CMAKE_BINARY_DIR}/man3")
set(TP_CLIENT_MAN_FILLED)
set(_man3_packed)
foreach(page IN LISTS TP_CLIENT_MAN_PAGES)
    configure_file("${PROJECT_SOURCE_DIR}/docs/man/${page}.3" "${_man3}/${page}.3" @ONLY)
    list(APPEND TP_CLIENT_MAN_FILLED "${_man3}/${page}.3")
endforeach()
foreach(link IN LISTS TP_CLIENT_MAN_LINKS)
    string(REPLACE ":" ";" link "${link}")
    list(GET link 0 name)
    list(GET link 1 target)
    file(WRITE "${_man3}/${name}.3.in" ".so man3/${target}.3\n")
    configure_file("${_man3}/${name}.3.in" "${_man3}/${name}.3" COPYONLY)
    list(APPEND TP_CLIENT_MAN_FILLED "${_man3}/${name}.3")
endforeach()
foreach(filled IN LISTS TP_CLIENT_MAN_FILLED)
    add_custom_command(OUTPUT "${filled}.gz" COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k "${filled}"
                       DEPENDS "${filled}" VERBATIM)
    list(APPEND _man3_packed "${filled}.gz")
endforeach()
add_custom_target(client_man_pages ALL DEPENDS ${_man3_packed})

if(NOT TARGET tokenprompt-client)
    return()
endif()

# The soname is the package's promise: libtokenprompt-client.so.0. The names the library exports (its
# version script, src/client/tokenprompt-client.map) are listed in the symbols file; the test
# client_abi holds the header, the symbols file and the built library together.
get_target_property(_soversion tokenprompt-client SOVERSION)
if(NOT _soversion STREQUAL TP_CLIENT_SOVERSION)
    message(FATAL_ERROR "tokenprompt-client has SOVERSION ${_soversion}; its package is ${TP_CLIENT_PACKAGE}")
endif()

install(TARGETS tokenprompt-client
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT client_runtime
                PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                NAMELINK_COMPONENT client_dev)
install(FILES "${PROJECT_SOURCE_DIR}/src/client/tokenprompt/client.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tokenprompt" COMPONENT client_dev)
include(TokenpromptPkgConfigPaths)
tp_pkgconfig_dirs()
configure_file("${PROJECT_SOURCE_DIR}/packaging/tokenprompt-client.pc.in"
               "${CMAKE_BINARY_DIR}/packaging/tokenprompt-client.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/tokenprompt-client.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT client_dev)
install(FILES ${_man3_packed} DESTINATION "${CMAKE_INSTALL_MANDIR}/man3" COMPONENT client_dev)
file(GLOB _examples CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/examples/*.c")
install(FILES ${_examples} DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${TP_CLIENT_DEV_PACKAGE}/examples"
        COMPONENT client_dev)
foreach(package_component "${TP_CLIENT_PACKAGE}:client_runtime" "${TP_CLIENT_DEV_PACKAGE}:client_dev")
    string(REPLACE ":" ";" package_component "${package_component}")
    list(GET package_component 0 package)
    list(GET package_component 1 component)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${_changelog}.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component})
endforeach()
# As for the programs: a stripped package build drops the sections only the tool chain reads.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tokenprompt-client>\"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"cannot strip the client library\")
    endif()
endif()" COMPONENT client_runtime)

# The runtime package's control files: the symbols file and shlibs that dependent packages' builds read,
# and the ldconfig trigger. CPack's own shared-library support would instead add maintainer scripts that
# call ldconfig, which lintian rejects; so the runtime package's dependencies are worked out here with
# dpkg-shlibdeps, at packaging time, as CPack does for the program.
set(_control "${CMAKE_BINARY_DIR}/packaging/client")
file(MAKE_DIRECTORY "${_control}")
file(READ "${PROJECT_SOURCE_DIR}/packaging/${TP_CLIENT_PACKAGE}.symbols" _symbols)
file(WRITE "${_control}/symbols" "${_symbols}")
file(WRITE "${_control}/shlibs"
     "libtokenprompt-client ${TP_CLIENT_SOVERSION} ${TP_CLIENT_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE "${_control}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_CONTROL_EXTRA "${_control}/symbols;${_control}/shlibs;${_control}/triggers")
# The program's package depends on the library once one of its programs links it (tokenprompt-peer);
# dpkg-shlibdeps then finds the library in the build tree.
set(_program_links_client FALSE)
foreach(program tokenprompt tokenprompt-peer tp_peer_core)
    get_target_property(_links ${program} LINK_LIBRARIES)
    if(tokenprompt-client IN_LIST _links)
        set(_program_links_client TRUE)
        set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${TP_CLIENT_PACKAGE} (= ${PROJECT_VERSION})")
    endif()
endforeach()
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the runtime package's Depends.
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/packaging/client-cpack-config.cmake" CONTENT "
if(CPACK_GENERATOR STREQUAL \"DEB\")
    set(_work \"${_control}/shlibdeps\")
    file(REMOVE_RECURSE \"\${_work}\")
    file(MAKE_DIRECTORY \"\${_work}/debian\" \"\${_work}/DEBIAN\")
    file(WRITE \"\${_work}/debian/control\" \"\")
    execute_process(COMMAND dpkg-shlibdeps -O \"$<TARGET_FILE:tokenprompt-client>\"
                    WORKING_DIRECTORY \"\${_work}\" OUTPUT_VARIABLE _out ERROR_VARIABLE _err
                    RESULT_VARIABLE _failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_failed OR NOT _out MATCHES \"^shlibs:Depends=(.+)$\")
        message(FATAL_ERROR \"dpkg-shlibdeps on the client library: \${_err}\")
    endif()
    set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_DEPENDS \"\${CMAKE_MATCH_1}\")
    if(${_program_links_client})
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS \"$<TARGET_FILE_DIR:tokenprompt-client>\")
    endif()
endif()
")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/packaging/client-cpack-config.cmake")

set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_NAME "${TP_CLIENT_PACKAGE}")
set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_CLIENT_RUNTIME_PACKAGE_RECOMMENDS tokenprompt)
set(CPACK_DEBIAN_CLIENT_RUNTIME_DESCRIPTION
    "token middleware's side of tokenprompt, as a C library
A token middleware links this library to show tokenprompt's windows: a
PIN dialog whose PIN lands in the caller's buffer, a notice, a status
view that the caller closes, a file chooser. Each call starts the program
over a private channel, with a timeout, and reaps it; a middleware running
as root can reach the user's graphical session through logind.")
set(CPACK_DEBIAN_CLIENT_DEV_PACKAGE_NAME "${TP_CLIENT_DEV_PACKAGE}")
set(CPACK_DEBIAN_CLIENT_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_CLIENT_DEV_PACKAGE_DEPENDS "${TP_CLIENT_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_CLIENT_DEV_DESCRIPTION
    "token middleware's side of tokenprompt, as a C library (development)
The header tokenprompt/client.h, the link to the shared library, the
pkg-config file tokenprompt-client.pc, the manual pages of every function
(section 3) and a complete example for each common task.")
list(APPEND CPACK_COMPONENTS_ALL client_runtime client_dev)

