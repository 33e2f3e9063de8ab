# End to end: the rows, the preview and error.log of a cleaning of a fresh demo machine, byte for
# byte against the ones the program wrote before its walk, stamps and log and the time stamps
# aside (and the work folder and user name, which differ from one machine to another). Run by
# CTest with -DNIMBREL=<program> -DDEMO=<generator> -DWORK=<scratch folder> -DGOLDEN=<folder>.
# With -DNORMALISE=<folder holding rows.raw, preview.raw and error.raw> -DWORK=<their work folder>
# -DUSER_NAME=<name> it writes the normalised forms beside them instead (for new golden files).

# The time stamps only: a row's status stamp, error.log's date before each record's TAB and the
# run's time taken; then the work folder and the user name.
function(normalise text user out)
    string(REGEX REPLACE "[A-Z][a-z]+day, [^\t\n]* @ [0-9]+:[0-9][0-9]:[0-9][0-9][^\t\n]*" "STAMP"
           text "${text}")
    string(REGEX REPLACE "Time taken: [0-9]+:[0-9]+:[0-9]+" "Time taken: T" text "${text}")
    string(REPLACE "${WORK}" "<WORK>" text "${text}")
    string(TOUPPER "${user}" upper)
    string(REPLACE "/${user}/" "/<USER>/" text "${text}")
    string(REPLACE "${user}@" "<USER>@" text "${text}")
    string(REPLACE "\\${upper}\\" "\\<USER>\\" text "${text}")
    string(REPLACE "\\${upper}." "\\<USER>." text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(normalise_log text user out)
    string(REGEX REPLACE "(^|\n)[0-9]+[/ ][^\t\n]*[0-9]:[0-9][0-9]:[0-9][0-9][^\t\n]*\t" "\\1DATE\t"
           text "${text}")
    normalise("${text}" "${user}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NORMALISE)
    foreach(part rows preview)
        file(READ "${NORMALISE}/${part}.raw" text)
        normalise("${text}" "${USER_NAME}" text)
        file(WRITE "${NORMALISE}/demo-${part}.txt" "${text}")
    endforeach()
    file(READ "${NORMALISE}/error.raw" text)
    normalise_log("${text}" "${USER_NAME}" text)
    file(WRITE "${NORMALISE}/demo-error.log.txt" "${text}")
    return()
endif()

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${DEMO}" "${WORK}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nimbrel-demo exited ${rc}: ${err}")
endif()
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/home/.local/share")
set(ENV{XDG_CONFIG_HOME} "${WORK}/home/.config")
set(ENV{XDG_CACHE_HOME} "${WORK}/home/.cache")
set(ENV{XDG_STATE_HOME} "${WORK}/home/.local/state")
set(ENV{XDG_RUNTIME_DIR} "${WORK}/runtime")
set(ENV{LC_ALL} "C.UTF-8") # stamps in the forms the normalising above knows
file(MAKE_DIRECTORY "${WORK}/runtime")
set(machine "${WORK}/machine")
file(GLOB profile LIST_DIRECTORIES true "${machine}/drive_c/Documents and Settings/*")
list(FILTER profile EXCLUDE REGEX "All Users$")
get_filename_component(user "${profile}" NAME)

execute_process(COMMAND "${NIMBREL}" --preview --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE preview ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nimbrel --preview exited ${rc}\n${preview}\n${err}")
endif()
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE rows ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nimbrel --clean exited ${rc}\n${rows}\n${err}")
endif()
file(READ "${machine}/drive_c/Program Files/Nimbrel/error.log" log)

normalise("${rows}" "${user}" rows)
normalise("${preview}" "${user}" preview)
normalise_log("${log}" "${user}" log)
set(failed "")
foreach(part rows preview error.log)
    if(part STREQUAL "error.log")
        set(actual "${log}")
    else()
        set(actual "${${part}}")
    endif()
    file(READ "${GOLDEN}/demo-${part}.txt" expected)
    if(NOT actual STREQUAL expected)
        file(WRITE "${WORK}/demo-${part}.txt" "${actual}")
        string(APPEND failed "\n  ${part}: diff ${GOLDEN}/demo-${part}.txt ${WORK}/demo-${part}.txt")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "not what the program wrote before:${failed}")
endif()
