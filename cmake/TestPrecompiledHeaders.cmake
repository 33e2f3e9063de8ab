# Precompiled headers for the test executables: GoogleTest and the standard headers most test
# files include, compiled once per test target instead of once per test file.
option(NIMBREL_TEST_PCH "Precompile GoogleTest and common standard headers for the tests" ON)

function(nimbrel_test_precompiled_headers target)
    if(NIMBREL_TEST_PCH)
        target_precompile_headers(${target} PRIVATE
            <gtest/gtest.h> <algorithm> <filesystem> <functional> <map> <memory> <set> <string>
            <vector>)
    endif()
endfunction()
