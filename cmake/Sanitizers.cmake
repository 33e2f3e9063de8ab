# The sanitizer build (-DNIMBREL_SANITIZE=ON) and the libFuzzer harnesses (-DNIMBREL_FUZZ=ON,
# clang).
# These flags stay global: every object, the tests and their fakes included, must be instrumented
# alike, or a report is missed where an uninstrumented object touches the memory.
option(NIMBREL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# libFuzzer harnesses (tests/fuzz), built with clang: everything is instrumented for coverage and
# sanitized; build the nimbrel-fuzzers target (tools/fuzz.sh does it and runs them).
option(NIMBREL_FUZZ "Build the libFuzzer harnesses (clang)" OFF)
if(NIMBREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "NIMBREL_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
    endif()
    set(NIMBREL_SANITIZE ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NIMBREL_SANITIZE)
    # An undefined-behaviour report ends the program, so a test cannot pass over one.
    set(nimbrel_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_compile_options(${nimbrel_sanitize_flags})
    add_link_options(${nimbrel_sanitize_flags})
    # The standard library's own checks as well: an index out of range, front() of an empty
    # container, an invalid iterator range end the program as a sanitizer report does. They do
    # not change the library's layout, so the prebuilt GoogleTest and Qt still link.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
