# Build-time settings of tokenprompt, baked into one generated header.

# The tests write the key file and the catalogues, so a build with tests reads both from inside its own
# tree: by default there, and never from a path outside it, which could be an installed program's.
if(BUILD_TESTING)
    set(_catalogue_default "${CMAKE_BINARY_DIR}/test-lang")
    set(_key_default "${CMAKE_BINARY_DIR}/test-key/pin.key")
else()
    set(_catalogue_default "${CMAKE_INSTALL_FULL_DATADIR}/tokenprompt/lang")
    set(_key_default "${CMAKE_INSTALL_FULL_SYSCONFDIR}/tokenprompt/pin.key")
endif()
set(TOKENPROMPT_CATALOGUE_DIR "${_catalogue_default}"
    CACHE PATH "Directory of the language catalogue files (absolute)")
set(TOKENPROMPT_KEY_FILE "${_key_default}"
    CACHE FILEPATH "File holding the Triple DES key shared with the middleware (absolute)")
set(TOKENPROMPT_WEAK_PINS "123abc;a1b2c3"
    CACHE STRING "The two six-character PINs that are always refused, separated by ';'")
set(TOKENPROMPT_MIDDLEWARE_USER ""
    CACHE STRING "Account the middleware runs as, whose FIFOs and /tmp files are trusted (empty: none)")

foreach(setting TOKENPROMPT_CATALOGUE_DIR TOKENPROMPT_KEY_FILE)
    if(NOT IS_ABSOLUTE "${${setting}}")
        message(FATAL_ERROR "${setting} must be an absolute path, not '${${setting}}'")
    endif()
endforeach()

if(BUILD_TESTING)
    foreach(setting TOKENPROMPT_CATALOGUE_DIR TOKENPROMPT_KEY_FILE)
        file(RELATIVE_PATH _inside "${CMAKE_BINARY_DIR}" "${${setting}}")
        if(_inside STREQUAL "" OR _inside MATCHES "^\\.\\./" OR IS_ABSOLUTE "${_inside}")
            message(FATAL_ERROR
                "${setting} is '${${setting}}', outside the build tree '${CMAKE_BINARY_DIR}'. The tests "
                "write and remove this file, so a build with tests (BUILD_TESTING=ON) must keep it inside "
                "its build tree: leave ${setting} unset (remove it with cmake -U ${setting}), or configure "
                "an installable build with -DBUILD_TESTING=OFF.")
        endif()
    endforeach()
endif()

# The catalogue code adds its own separator, so the directory is kept without a trailing slash.
string(REGEX REPLACE "(.)/+$" "\\1" TOKENPROMPT_CATALOGUE_DIR_CLEAN "${TOKENPROMPT_CATALOGUE_DIR}")

list(LENGTH TOKENPROMPT_WEAK_PINS _weak_pin_count)
if(NOT _weak_pin_count EQUAL 2)
    message(FATAL_ERROR "TOKENPROMPT_WEAK_PINS must hold exactly two PINs separated by ';'")
endif()
list(GET TOKENPROMPT_WEAK_PINS 0 TOKENPROMPT_WEAK_PIN_1)
list(GET TOKENPROMPT_WEAK_PINS 1 TOKENPROMPT_WEAK_PIN_2)
foreach(pin "${TOKENPROMPT_WEAK_PIN_1}" "${TOKENPROMPT_WEAK_PIN_2}")
    string(LENGTH "${pin}" _len)
    if(NOT _len EQUAL 6 OR NOT pin MATCHES "^[!-~]+$")
        message(FATAL_ERROR "each weak PIN must be six printable ASCII characters, not '${pin}'")
    endif()
    if(pin MATCHES "[\"\\\\]")
        message(FATAL_ERROR "a weak PIN may not hold a double quote or a backslash")
    endif()
endforeach()

# The name is looked up at run time; it only has to be a plausible user name here.
if(NOT TOKENPROMPT_MIDDLEWARE_USER MATCHES "^([A-Za-z0-9_.][A-Za-z0-9_.-]*[$]?)?$")
    message(FATAL_ERROR "TOKENPROMPT_MIDDLEWARE_USER must be a user name, not '${TOKENPROMPT_MIDDLEWARE_USER}'")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/tokenprompt_config.h.in"
               "${CMAKE_BINARY_DIR}/generated/tokenprompt_config.h" @ONLY)
add_library(tp_config INTERFACE)
target_include_directories(tp_config INTERFACE "${CMAKE_BINARY_DIR}/generated")
