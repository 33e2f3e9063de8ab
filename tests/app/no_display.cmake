# Without a display the desktop program says so and points to the headless mode, whatever else
# the command line holds. Run by CTest with -DNIMBREL=<program> -DWORK=<scratch folder>.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/home/.local/share")
set(ENV{XDG_CONFIG_HOME} "${WORK}/home/.config")
set(ENV{XDG_CACHE_HOME} "${WORK}/home/.cache")
set(ENV{XDG_STATE_HOME} "${WORK}/home/.local/state")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})

foreach(arguments "" "m" "--machine;${WORK}/machine" "--machine;${WORK}/machine;m")
    execute_process(COMMAND "${NIMBREL}" ${arguments}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 1)
        message(FATAL_ERROR "nimbrel ${arguments} exited ${rc}, not 1\n${out}\n${err}")
    endif()
    if(NOT err MATCHES "needs a display" OR NOT err MATCHES "--clean")
        message(FATAL_ERROR "nimbrel ${arguments}: no word of the display and --clean: ${err}")
    endif()
    if(EXISTS "${WORK}/machine")
        message(FATAL_ERROR "nimbrel ${arguments} made a machine folder without a window")
    endif()
endforeach()
