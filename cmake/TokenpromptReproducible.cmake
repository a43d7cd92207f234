# Builds that give the same bytes wherever and whenever they run: no build path inside the programs, and
# directories installed with the same mode under any umask. The time comes from SOURCE_DATE_EPOCH, which
# scripts/package.sh takes from the commit and which CPack and Qt's resource compiler honour.
include(CheckCXXCompilerFlag)

check_cxx_compiler_flag("-ffile-prefix-map=/a=/b" TP_HAS_FILE_PREFIX_MAP)
if(TP_HAS_FILE_PREFIX_MAP)
    # The build tree first: it may lie inside the source tree, and the first matching prefix wins.
    add_compile_options("-ffile-prefix-map=${CMAKE_BINARY_DIR}=build"
                        "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
