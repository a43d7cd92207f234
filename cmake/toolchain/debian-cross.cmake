# Cross build for another Debian architecture, with the Debian cross compilers (crossbuild-essential-*).
# Used through the per-architecture files beside it, which set TP_CROSS_TRIPLET, TP_CROSS_PROCESSOR and
# TP_CROSS_QEMU. The target's libraries are either installed as multiarch packages (the default) or
# unpacked into a directory of their own, named by the environment variable TOKENPROMPT_CROSS_SYSROOT
# when dpkg cannot install them next to the native ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${TP_CROSS_PROCESSOR}")
set(CMAKE_C_COMPILER "${TP_CROSS_TRIPLET}-gcc")
set(CMAKE_CXX_COMPILER "${TP_CROSS_TRIPLET}-g++")
set(CMAKE_LIBRARY_ARCHITECTURE "${TP_CROSS_TRIPLET}")
set(PKG_CONFIG_EXECUTABLE "${TP_CROSS_TRIPLET}-pkg-config" CACHE FILEPATH "")
# Libraries install into the target's multiarch directory, as a native Debian build's do (GNUInstallDirs
# picks it only when not cross-compiling): the client library's package needs it.
set(CMAKE_INSTALL_LIBDIR "lib/${TP_CROSS_TRIPLET}" CACHE PATH "")

# Kept in the cache so that the try_compile projects, which read only the cache, see the same libraries.
set(TOKENPROMPT_CROSS_SYSROOT "$ENV{TOKENPROMPT_CROSS_SYSROOT}" CACHE PATH
    "Directory holding the target's libraries unpacked outside dpkg (empty: multiarch packages)")
# The dynamic loader and the C library must come from one build: the multiarch ones (libc6:ARCH, which
# the target's packages bring) next to the rest of the libraries, never the cross compiler's copy under
# /usr/TRIPLET, whose loader with the multiarch C library hangs at the first thread.
set(_qemu_prefix "/")
if(TOKENPROMPT_CROSS_SYSROOT)
    set(_qemu_prefix "${TOKENPROMPT_CROSS_SYSROOT}")
    # Headers, libraries and CMake packages of the target come from the directory only; tools from the
    # build machine (moc, uic and rcc are the native ones, linked into the directory).
    set(CMAKE_FIND_ROOT_PATH "${TOKENPROMPT_CROSS_SYSROOT}")
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    # The C library comes from the cross compiler; the linker finds the libraries' own dependencies here.
    string(JOIN ":" _link_dirs "${TOKENPROMPT_CROSS_SYSROOT}/usr/lib/${TP_CROSS_TRIPLET}"
           "${TOKENPROMPT_CROSS_SYSROOT}/lib/${TP_CROSS_TRIPLET}")
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_link_dirs}")
    set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_link_dirs}")
endif()

# No binfmt_misc is assumed: CTest starts every test program through the emulator, with the target's
# dynamic loader and libraries looked up under the prefix first.
find_program(TP_QEMU "qemu-${TP_CROSS_QEMU}-static" REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TP_QEMU};-L;${_qemu_prefix}")
