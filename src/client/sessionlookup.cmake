# The session lookup of tp_client_use_session: a static library of its own, so that it can be tested
# apart from the shared client library that links it. Included from src/CMakeLists.txt.
# sd-login from libsystemd, found by path rather than pkg-config so that a cross build finds the
# target's copy in its unpacked libraries too (cmake/toolchain/debian-cross.cmake).
find_path(TP_SD_LOGIN_INCLUDE_DIR systemd/sd-login.h)
find_library(TP_LIBSYSTEMD systemd)
if(NOT TP_SD_LOGIN_INCLUDE_DIR OR NOT TP_LIBSYSTEMD)
    message(FATAL_ERROR "libsystemd and its headers (libsystemd-dev) are needed for the session lookup")
endif()
add_library(tp_sessionlookup STATIC "${CMAKE_CURRENT_LIST_DIR}/sessionlookup.cpp"
            "${CMAKE_CURRENT_LIST_DIR}/sessionlookup.h")
tp_public_headers(tp_sessionlookup "${PROJECT_SOURCE_DIR}/src")
target_include_directories(tp_sessionlookup SYSTEM PRIVATE "${TP_SD_LOGIN_INCLUDE_DIR}")
target_link_libraries(tp_sessionlookup PRIVATE "${TP_LIBSYSTEMD}")
# It ends up inside a shared library whose only exported names are the C interface's.
set_target_properties(tp_sessionlookup PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                                  AUTOMOC OFF)
