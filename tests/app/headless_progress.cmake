# End to end: --clean --progress on a demo machine shows its progress on standard error only; the
# rows on standard output are those of a cleaning without it, byte for byte but for the clock's
# figures (the status stamps and the time taken, which differ from one run to the next). Run by
# CTest with -DNIMBREL=<program> -DDEMO=<generator> -DWORK=<scratch folder>.

set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/home/.local/share")
set(ENV{XDG_CONFIG_HOME} "${WORK}/home/.config")
set(ENV{XDG_CACHE_HOME} "${WORK}/home/.cache")
set(ENV{XDG_STATE_HOME} "${WORK}/home/.local/state")
set(machine "${WORK}/machine")

# The same demo machine, made afresh in the same place, cleaned once each way.
function(clean_fresh_demo out_var err_var)
    file(REMOVE_RECURSE "${WORK}")
    execute_process(COMMAND "${DEMO}" "${WORK}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nimbrel-demo exited ${rc}: ${err}")
    endif()
    execute_process(COMMAND "${NIMBREL}" --clean ${ARGN} --machine "${machine}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nimbrel --clean ${ARGN} exited ${rc}\n${out}\n${err}")
    endif()
    set(${out_var} "${out}" PARENT_SCOPE)
    set(${err_var} "${err}" PARENT_SCOPE)
endfunction()

# The rows with the clock's figures masked: digits in a status, and the time taken.
function(mask_clock text out_var)
    string(REGEX REPLACE "\t[^\n]*[0-9][^\n]*" "\t<stamp>" text "${text}")
    string(REGEX REPLACE "Time taken: [0-9:]+" "Time taken: <time>" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

clean_fresh_demo(plain_out plain_err)
clean_fresh_demo(progress_out progress_err --progress)

if(plain_err MATCHES "% Step")
    message(FATAL_ERROR "progress shown without --progress and without a terminal:\n${plain_err}")
endif()
if(progress_out MATCHES "\r" OR progress_out MATCHES "% Step" OR progress_out MATCHES "overwritten")
    message(FATAL_ERROR "progress on standard output:\n${progress_out}")
endif()
mask_clock("${plain_out}" plain_rows)
mask_clock("${progress_out}" progress_rows)
if(NOT plain_rows STREQUAL progress_rows)
    file(WRITE "${WORK}/plain.txt" "${plain_rows}")
    file(WRITE "${WORK}/progress.txt" "${progress_rows}")
    message(FATAL_ERROR "--progress changed the rows: compare ${WORK}/plain.txt and "
                        "${WORK}/progress.txt")
endif()
# The preview's count is the summary's: files deleted plus registry keys removed.
if(NOT progress_out MATCHES "Files deleted: ([0-9]+); Registry keys removed: ([0-9]+);")
    message(FATAL_ERROR "no summary row in:\n${progress_out}")
endif()
math(EXPR items "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
# Each drawing starts with a carriage return and is written over, never ended by a line break;
# the last one is wiped, so the terminal's line is left empty.
if(NOT progress_err MATCHES "^\r[0-9]+ % Step [0-9]+ of 20 - [0-9]+ of ${items} items - ")
    message(FATAL_ERROR "no progress line against the count of ${items} items:\n${progress_err}")
endif()
if(progress_err MATCHES "\n")
    message(FATAL_ERROR "the progress line ends in a line break:\n${progress_err}")
endif()
if(NOT progress_err MATCHES "\r +\r$")
    message(FATAL_ERROR "the progress line is not wiped at the end:\n${progress_err}")
endif()

# --quiet keeps even a forced line away; the two cannot go together.
clean_fresh_demo(quiet_out quiet_err --quiet)
if(NOT quiet_err STREQUAL "")
    message(FATAL_ERROR "--quiet printed on standard error:\n${quiet_err}")
endif()
execute_process(COMMAND "${NIMBREL}" --clean --progress --quiet --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "cannot go together")
    message(FATAL_ERROR "--progress --quiet: exit ${rc}\n${err}")
endif()
