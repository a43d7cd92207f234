# What ships besides the two programs (catalogues, manual pages, guide, key directory), and the .deb.
# Included after the programs' directories, so that its install steps run after theirs.

# The catalogues are looked up at the build-time directory, wherever the prefix points.
file(GLOB TOKENPROMPT_CATALOGUES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/multilang/catalogues/*.lng")
install(FILES ${TOKENPROMPT_CATALOGUES} DESTINATION "${TOKENPROMPT_CATALOGUE_DIR_CLEAN}")

# The key is never shipped; its directory is, so that `tokenprompt-peer keygen` can write the key there.
get_filename_component(TOKENPROMPT_KEY_DIR "${TOKENPROMPT_KEY_FILE}" DIRECTORY)
install(DIRECTORY DESTINATION "${TOKENPROMPT_KEY_DIR}"
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                              WORLD_EXECUTE)

# Manual pages name this build's paths, and go compressed as Debian keeps them (gzip -n: reproducible).
find_program(GZIP_EXECUTABLE gzip)
if(NOT GZIP_EXECUTABLE)
    message(FATAL_ERROR "gzip is needed to pack the manual pages")
endif()
set(_man_pages)
foreach(page tokenprompt.1 tokenprompt-peer.1)
    set(_filled "${CMAKE_BINARY_DIR}/man/${page}")
    configure_file("${PROJECT_SOURCE_DIR}/docs/man/${page}" "${_filled}" @ONLY)
    add_custom_command(OUTPUT "${_filled}.gz"
                       COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k "${_filled}"
                       DEPENDS "${_filled}" VERBATIM)
    list(APPEND _man_pages "${_filled}.gz")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/docs/integration.md"
              "${PROJECT_SOURCE_DIR}/packaging/copyright"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# A native package's changelog goes compressed beside the copyright file, as Debian's policy wants it.
set(_changelog "${CMAKE_BINARY_DIR}/packaging/changelog")
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog" "${_changelog}" COPYONLY)
add_custom_command(OUTPUT "${_changelog}.gz" COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k "${_changelog}"
                   DEPENDS "${_changelog}" VERBATIM)
add_custom_target(changelog ALL DEPENDS "${_changelog}.gz")
install(FILES "${_changelog}.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# A stripped package build also drops the sections that only the tool chain reads, as Debian's own
# packages do; this runs after install(TARGETS) has stripped the programs.
foreach(program tokenprompt tokenprompt-peer)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"cannot strip ${program}\")
        endif()
    endif()")
endforeach()

# Purging the package removes the key file that its tool wrote (packaging/postrm.in says why).
configure_file("${PROJECT_SOURCE_DIR}/packaging/postrm.in" "${CMAKE_BINARY_DIR}/packaging/in/postrm" @ONLY)
file(COPY "${CMAKE_BINARY_DIR}/packaging/in/postrm" DESTINATION "${CMAKE_BINARY_DIR}/packaging"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# One package per component: the program's (everything installed without a component of its own,
# CMAKE_INSTALL_DEFAULT_COMPONENT_NAME) and the client library's two (TokenpromptClientPackaging.cmake).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tokenprompt)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/packaging/postrm")
set(CPACK_PACKAGE_NAME tokenprompt)
set(CPACK_PACKAGE_VENDOR "tokenprompt developers")
set(CPACK_PACKAGE_CONTACT "tokenprompt developer <dev@tokenprompt.invalid>")
# Each package's description is its own: synopsis, then the long description.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "PIN, notice and status windows for a USB banking token
The token middleware starts tokenprompt once for each interaction that
needs the user: a PIN dialog whose answer goes back Triple DES enciphered
on a FIFO, a notice box, a status view that the middleware closes, or a
file chooser. tokenprompt-peer plays the middleware's side of every
exchange and writes the shared key file.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack would take the build machine's architecture; a cross build's package is for its target's.
if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE _arch_status)
    if(NOT _arch_status EQUAL 0 OR NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE}")
    endif()
endif()
# The Chinese texts need a font with their glyphs; any CJK font will do.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk")
include(TokenpromptClientPackaging)
set(CPACK_GENERATOR DEB)
include(CPack)
