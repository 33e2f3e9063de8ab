# The warnings every target of the project is built with, as an interface target that
# nimbrel_use_build_flags() links into each one (the system's and Qt's headers are included as
# system headers, so they add none). In CI (the environment variable CI set, as .ci/run is run),
# a warning fails the build: a new one cannot slip in unseen.
add_library(nimbrel_warnings INTERFACE)
target_compile_options(nimbrel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wformat=2 -Werror=format-security -Wnon-virtual-dtor
    -Woverloaded-virtual)
if(NIMBREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12's flow analysis loses track of the instrumented code and warns about values that are
    # set (inside std::regex, for one); the normal build keeps this warning. After -Wall, which
    # would turn it on again.
    target_compile_options(nimbrel_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

set(nimbrel_in_ci OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" MATCHES "^(|0|[Ff]alse|[Nn]o|[Oo]ff)$")
    set(nimbrel_in_ci ON)
endif()
option(NIMBREL_WERROR "Treat warnings as errors (on by default when CI is set)" ${nimbrel_in_ci})
if(NIMBREL_WERROR)
    target_compile_options(nimbrel_warnings INTERFACE -Werror)
endif()
