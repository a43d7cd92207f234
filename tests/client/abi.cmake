# The client library's exported names: the header, the symbols file of its package, the version script
# and, once the library is built here, its soname and dynamic symbols agree. Included from tests/CMakeLists.txt.
set(_abi_args "${PROJECT_SOURCE_DIR}/src/client/tokenprompt/client.h"
    "${PROJECT_SOURCE_DIR}/packaging/libtokenprompt-client0.symbols"
    "${PROJECT_SOURCE_DIR}/src/client/tokenprompt-client.map")
if(TARGET tokenprompt-client)
    list(APPEND _abi_args "$<TARGET_FILE:tokenprompt-client>")
endif()
add_test(NAME client_abi COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/check_abi.sh" ${_abi_args})
