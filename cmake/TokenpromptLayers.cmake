# The layers: which of the program's libraries each library (or program) may include. This table is the
# one place the allowed edges are written; the layering test (tests/layering) checks every #include of
# every source against it, and configuring checks that each target links only what its row allows.
# Add an edge here, on purpose, when a library needs one more below it; an edge upward (a lower layer
# including a higher one) is a design fault to be mended in the code instead.
set(TP_LAYERS
    "tp_platform:"
    "tp_qtcompat:"
    "tp_capslock:"
    "tp_text:"
    "tp_richtext:"
    "tp_multilang:"
    "tp_pinpolicy:"
    "tp_accessibility:"
    "tp_channel: tp_platform"
    "tp_monitor: tp_platform"
    "tp_transaction: tp_platform"
    "tp_notice: tp_multilang tp_text tp_richtext"
    "tp_pin: tp_pinpolicy tp_notice tp_channel tp_multilang tp_text tp_capslock tp_accessibility tp_richtext tp_platform"
    "tp_views: tp_monitor tp_multilang tp_platform tp_transaction tp_accessibility tp_richtext"
    "tp_launcher:"
    "tokenprompt: tp_launcher tp_pin tp_views tp_notice tp_channel tp_multilang tp_platform tp_qtcompat"
    "tp_peer_core: tp_channel tp_platform"
    "tokenprompt-peer: tp_peer_core tp_channel tp_platform")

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

