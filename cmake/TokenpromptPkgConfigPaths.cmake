# The directories of a pkg-config file: below ${prefix} wherever they are below the install prefix
# (so that pkg-config --define-prefix finds a relocated copy), else absolute. A packager may give
# CMAKE_INSTALL_LIBDIR as an absolute path; "${prefix}/" + that would name no directory.
#   tp_pkgconfig_path(OUT FULL_PATH) with CMAKE_INSTALL_PREFIX set.
function(tp_pkgconfig_path out full)
    file(RELATIVE_PATH relative "${CMAKE_INSTALL_PREFIX}" "${full}")
    if(relative STREQUAL "")
        set(${out} "\${prefix}" PARENT_SCOPE)
    elseif(relative MATCHES "^\\.\\./" OR IS_ABSOLUTE "${relative}")
        set(${out} "${full}" PARENT_SCOPE)
    else()
        set(${out} "\${prefix}/${relative}" PARENT_SCOPE)
    endif()
endfunction()

# TP_PC_LIBDIR and TP_PC_INCLUDEDIR for packaging/tokenprompt-client.pc.in, from GNUInstallDirs.
macro(tp_pkgconfig_dirs)
    tp_pkgconfig_path(TP_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    tp_pkgconfig_path(TP_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
endmacro()
