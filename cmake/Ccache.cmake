# ccache, when installed, in front of the compiler: a rebuild of unchanged sources (a fresh build
# folder, another branch and back) takes seconds. It is told to accept the test targets'
# precompiled headers, which it otherwise refuses to cache. -DNIMBREL_CCACHE=OFF goes without it.
option(NIMBREL_CCACHE "Compile through ccache when it is installed" ON)
if(NIMBREL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(NIMBREL_CCACHE_PROGRAM ccache)
    if(NIMBREL_CCACHE_PROGRAM)
        # This ccache (4.7) takes its settings from the environment only, not its command line.
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${NIMBREL_CCACHE_PROGRAM})
    endif()
endif()
