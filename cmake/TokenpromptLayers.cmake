# The layers: which of the program's libraries each library (or program) may include. This table is the
# one place the allowed edges are written; the layering test (tests/layering) checks every #include of
# every source against it, and configuring checks that each target links only what its row allows.
# Add an edge here, on purpose, when a library needs one more below it; an edge upward (a lower layer
# including a higher one) is a design fault to be mended in the code instead.
set(TP_LAYERS
    "tp_safefiles:"
    "tp_qtcompat:"
    "tp_capslock:"
    "tp_keycompose:"
    "tp_sessionlookup:"
    "tp_boundedtext:"
    "tp_richtext: tp_fieldtext"
    "tp_fieldtext:"
    "tp_catalogue:"
    "tp_qtcatalogue: tp_catalogue"
    "tp_pinpolicy:"
    "tp_accessibility:"
    "tp_privatechannel:"
    "tp_replychannel: tp_safefiles tp_privatechannel"
    "tp_closechannel: tp_safefiles"
    "tp_viewfiles: tp_safefiles tp_privatechannel"
    "tp_noticebox: tp_catalogue tp_qtcatalogue tp_boundedtext tp_richtext tp_accessibility"
    "tp_pindialogs: tp_pinpolicy tp_noticebox tp_replychannel tp_catalogue tp_qtcatalogue tp_boundedtext tp_capslock tp_keycompose tp_accessibility tp_richtext tp_safefiles"
    "tp_statusviews: tp_closechannel tp_privatechannel tp_qtcatalogue tp_safefiles tp_viewfiles tp_accessibility tp_richtext tp_fieldtext"
    "tp_launchsettings: tp_safefiles"
    "tp_placement:"
    "tokenprompt: tp_launchsettings tp_placement tp_pindialogs tp_statusviews tp_noticebox tp_replychannel tp_privatechannel tp_closechannel tp_catalogue tp_qtcatalogue tp_safefiles tp_qtcompat"
    "tp_clientcore: tp_replychannel tp_privatechannel tp_safefiles tp_sessionlookup tp_fieldtext"
    "tokenprompt-client: tp_clientcore tp_replychannel tp_privatechannel tp_safefiles"
    "tp_peer_core: tp_clientcore tp_replychannel tp_safefiles"
    "tokenprompt-peer: tp_peer_core tp_clientcore tp_replychannel tp_safefiles")

# Gives a target an include directory of its own that holds only its own headers, linked under the
# names they are included by (BASE: the folder those names start from, src/ for "pin/pindialog.h"), so
# that a target finds the headers of exactly the libraries it links. A library passes it on to its
# users; a program keeps it to itself. Call it after the target's sources are all added.
function(tp_public_headers target base)
    set(dir "${CMAKE_BINARY_DIR}/include/${target}")
    # Built afresh at each configure: a link left from a removed header would still be found.
    file(REMOVE_RECURSE "${dir}")
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.h$")
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
            file(RELATIVE_PATH name "${base}" "${path}")
            get_filename_component(parent "${dir}/${name}" DIRECTORY)
            file(MAKE_DIRECTORY "${parent}")
            file(CREATE_LINK "${path}" "${dir}/${name}" SYMBOLIC)
        endif()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_include_directories(${target} PRIVATE "${dir}")
    else()
        target_include_directories(${target} PUBLIC "${dir}")
    endif()
endfunction()

# Writes the table with each target's source files for the layering test; called once every target
# exists (the end of the top CMakeLists.txt).
function(tp_write_layers file)
    set(json "{")
    set(separator "")
    foreach(row IN LISTS TP_LAYERS)
        string(REGEX MATCH "^([^:]+):(.*)$" _ "${row}")
        set(target "${CMAKE_MATCH_1}")
        string(STRIP "${CMAKE_MATCH_2}" allowed)
        separate_arguments(allowed UNIX_COMMAND "${allowed}")
        if(NOT TARGET ${target})
            message(FATAL_ERROR "layer table: no target ${target}")
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        foreach(link IN LISTS links)
            if(link MATCHES "^tp_" AND NOT link STREQUAL "tp_config" AND NOT link IN_LIST allowed)
                message(FATAL_ERROR "${target} links ${link}, which its row of the layer table (TP_LAYERS in "
                                    "cmake/TokenpromptLayers.cmake) does not allow")
            endif()
        endforeach()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(paths "")
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.(cpp|h)$")
                get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
                file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
                list(APPEND paths "\"${path}\"")
            endif()
        endforeach()
        list(TRANSFORM allowed PREPEND "\"")
        list(TRANSFORM allowed APPEND "\"")
        list(JOIN paths ", " paths)
        list(JOIN allowed ", " allowed)
        string(APPEND json "${separator}\n  \"${target}\": {\"sources\": [${paths}], \"allowed\": [${allowed}]}")
        set(separator ",")
    endforeach()
    file(WRITE "${file}" "${json}\n}\n")
endfunction()

