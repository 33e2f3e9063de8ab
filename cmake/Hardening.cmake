# Hardening of every target, as an interface target nimbrel_use_build_flags() links into each one:
# position-independent executables (so the loader can place the program anywhere), stack canaries,
# probes that keep a large stack frame from jumping over the guard page, Intel CET's
# indirect-branch and return checks where the processor has them, and a read-only relocation table
# bound at start-up.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# Must be set before the first target: every object is built with -fPIC/-fPIE, and executables are
# linked with -pie (policy CMP0083, set by cmake_minimum_required 3.14 and later).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)

add_library(nimbrel_hardening INTERFACE)
target_compile_options(nimbrel_hardening INTERFACE -fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "nimbrel_has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        target_compile_options(nimbrel_hardening INTERFACE ${flag})
    endif()
endforeach()
target_link_options(nimbrel_hardening INTERFACE LINKER:-z,relro,-z,now)

if(NOT NIMBREL_SANITIZE)
    # Checked libc calls where the compiler can see buffer sizes, which it only does when
    # optimising; level 3 also checks sizes known only at run time. Off in the sanitizer build:
    # its checked calls would go around the sanitizer's own interceptors of the same functions.
    set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    target_compile_options(nimbrel_hardening INTERFACE
        $<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=3>)
endif()
