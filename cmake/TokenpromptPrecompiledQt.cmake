# Precompiled Qt headers for the unit tests (TOKENPROMPT_PCH, on in the test presets). Every test
# includes QtTest, which brings the whole of QtCore, and most include QtWidgets: parsing those headers
# takes about half of a test's compile time, so they are compiled once per build instead.
#
# GCC takes a precompiled header only where the same macros are defined on the command line as when it
# was made, so there is one for each set of Qt modules a test sees (QT_CORE_LIB, QT_GUI_LIB,
# QT_WIDGETS_LIB), each made by a host target that links those modules. The hosts do not link Qt::Test,
# whose macros name each test's own folders; QtTest itself is parsed in each test as before. A header
# that does not fit a test is an error (-Winvalid-pch with -Werror), never a silent slow build.
#
# Only the test presets turn it on: the release and package builds, which must come out the same bit for
# bit, and the programs' sources, which clang-tidy reads from the compile database (clang cannot read
# GCC's headers), are built as they were.
option(TOKENPROMPT_PCH "Precompile the Qt headers of the unit tests (GCC)" OFF)
if(TOKENPROMPT_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(STATUS "TOKENPROMPT_PCH is for GCC; building without precompiled headers")
    set(TOKENPROMPT_PCH OFF)
endif()

# The Qt modules (Core, Gui, Widgets) whose usage requirements reach the sources of target: through its
# own libraries and what they pass on to their users, but not through $<LINK_ONLY:...>.
function(tp_qt_modules_seen target out)
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(visited "")
    set(modules "")
    while(pending)
        list(POP_FRONT pending library)
        if(library IN_LIST visited OR library MATCHES "^\\$<" OR NOT TARGET ${library})
            continue()
        endif()
        list(APPEND visited ${library})
        if(library MATCHES "^Qt[56]?::(Core|Gui|Widgets)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        get_target_property(aliased ${library} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
        endif()
        get_target_property(passed ${library} INTERFACE_LINK_LIBRARIES)
        if(passed)
            list(APPEND pending ${passed})
        endif()
    endwhile()
    list(REMOVE_DUPLICATES modules)
    list(SORT modules)
    set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# Gives target the precompiled Qt headers of the modules it sees (call once its libraries are linked).
function(tp_use_precompiled_qt target)
    if(NOT TOKENPROMPT_PCH)
        return()
    endif()
    tp_qt_modules_seen(${target} modules)
    set(headers "")
    foreach(module Core Gui Widgets)
        if(module IN_LIST modules)
            list(APPEND headers "<Qt${module}/Qt${module}>")
        endif()
    endforeach()
    if(NOT headers)
        return()
    endif()
    list(JOIN modules "" key)
    set(host tp_precompiled_qt_${key})
    if(NOT TARGET ${host})
        set(source "${CMAKE_BINARY_DIR}/precompiled-qt/${key}.cpp")
        file(CONFIGURE OUTPUT "${source}" CONTENT "// Hosts the precompiled Qt headers of the tests.\n")
        add_library(${host} OBJECT "${source}")
        set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        foreach(module IN LISTS modules)
            target_link_libraries(${host} PRIVATE Qt::${module})
        endforeach()
        target_precompile_headers(${host} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()
