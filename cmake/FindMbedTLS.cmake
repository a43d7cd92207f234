# Finds the crypto part of mbed TLS, which ships neither a CMake package nor a
# pkg-config file in Debian 12. Defines the target MbedTLS::mbedcrypto: the shared
# library, or the static archive for a target that links with the property
# TP_STATIC_MBEDTLS set (the client library, which keeps mbed TLS inside).
find_path(MbedTLS_INCLUDE_DIR mbedtls/des.h)
find_library(MbedTLS_CRYPTO_LIBRARY mbedcrypto)
find_library(MbedTLS_CRYPTO_STATIC_LIBRARY libmbedcrypto.a)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MbedTLS REQUIRED_VARS MbedTLS_CRYPTO_LIBRARY MbedTLS_INCLUDE_DIR)

if(MbedTLS_FOUND AND NOT TARGET MbedTLS::mbedcrypto)
    add_library(MbedTLS::mbedcrypto INTERFACE IMPORTED)
    # $<TARGET_PROPERTY:...> here is read from the target being linked.
    set(static "$<BOOL:$<TARGET_PROPERTY:TP_STATIC_MBEDTLS>>")
    set_target_properties(MbedTLS::mbedcrypto PROPERTIES
        INTERFACE_LINK_LIBRARIES "$<IF:${static},${MbedTLS_CRYPTO_STATIC_LIBRARY},${MbedTLS_CRYPTO_LIBRARY}>"
        INTERFACE_INCLUDE_DIRECTORIES "${MbedTLS_INCLUDE_DIR}")
endif()
mark_as_advanced(MbedTLS_INCLUDE_DIR MbedTLS_CRYPTO_LIBRARY MbedTLS_CRYPTO_STATIC_LIBRARY)
