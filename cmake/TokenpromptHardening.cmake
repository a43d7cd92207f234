# Compiler and linker hardening, as Debian builds its own PIN entry programs: every build gets the stack
# protector, stack-clash and control-flow protection (where the target has them), format-security errors
# and immediate binding with a read-only relocation table; optimised builds also get fortified libc calls.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Werror=format-security)
# Not every target has these (-fcf-protection is x86 only), so a cross build asks its own compiler.
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TP_HAS${flag}" _var)
    check_cxx_compiler_flag(${flag} ${_var})
    if(${_var})
        add_compile_options(${flag})
    endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# _FORTIFY_SOURCE works only with optimisation (gcc warns at -O0), and the sanitizers and the fuzzer
# replace the same libc calls with their own checked ones; so Debug (and untyped), sanitizer and fuzz builds go
# without.
# Level 3 where the compiler and C library support it, else 2.
if(NOT TOKENPROMPT_SANITIZE AND NOT TOKENPROMPT_FUZZ)
    set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
    check_cxx_source_compiles([[
        #include <cstring>
        #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
        #error no level 3
        #endif
        int main() { return 0; }]] TP_HAS_FORTIFY_SOURCE_3)
    unset(CMAKE_REQUIRED_FLAGS)
    if(TP_HAS_FORTIFY_SOURCE_3)
        set(TP_FORTIFY_LEVEL 3)
    else()
        set(TP_FORTIFY_LEVEL 2)
    endif()
    set(_optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
    add_compile_options("$<${_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${TP_FORTIFY_LEVEL}>")
endif()
