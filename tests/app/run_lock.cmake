# End to end: two headless cleanings of one machine folder never run together. The first is held
# in the middle of its run (its rows fill a pipe that is not read until the test says so); a
# second one with --no-wait ends at once with status 3, and one without it waits for the first.
# A lock that cannot be had at all (a folder, a link or a FIFO in its place) refuses every run:
# status 3, one line, nothing erased.
# Run by CTest with -DNIMBREL=<program> -DWORK=<scratch folder>.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/home/.local/share")
set(ENV{XDG_CONFIG_HOME} "${WORK}/home/.config")
set(ENV{XDG_CACHE_HOME} "${WORK}/home/.cache")
set(ENV{XDG_STATE_HOME} "${WORK}/home/.local/state")
set(ENV{XDG_RUNTIME_DIR} "${WORK}/home/runtime")
set(machine "${WORK}/machine")
set(temp "${machine}/drive_c/Documents and Settings/tester/Local Settings/Temp")

file(WRITE "${machine}/machine.ini"
     "[Version]\r\nPlatformId=2\r\nMajor=5\r\nMinor=1\r\nBuild=2600\r\nServicePack=Service Pack 2\r\n\r\n"
     "[Environment]\r\nOS=Windows_NT\r\nWinDir=C:\\WINDOWS\r\n\r\n"
     "[User]\r\nName=tester\r\nProfile=tester\r\nComputer=TESTBOX\r\nSID=S-1-5-21-1-2-3-1000\r\n\r\n"
     "[Clock]\r\nOffsetSeconds=0\r\n\r\n[Host]\r\nVolumeTrash=0\r\n")
# Only the temporary folder is cleaned; its rows are many more than a pipe holds (64 KiB).
set(settings "[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]\r\n")
foreach(name NetHistory IETempFiles NetCookies NetVisitedUrls NetTypedUrls IndexDatFiles
        IEAutoComplete IEAutopass RecentDocs RecBin Clipboard EmailHistory RunHistory FileFind)
    string(APPEND settings "\"${name}\"=\"0\"\r\n")
endforeach()
file(WRITE "${machine}/registry/HKEY_CURRENT_USER.reg" "REGEDIT4\r\n\r\n${settings}")
string(REPEAT "a-long-name-so-that-the-rows-fill-the-pipe-" 3 long)
foreach(i RANGE 1 600)
    file(WRITE "${temp}/${long}${i}.tmp" "x")
endforeach()

set(program "${machine}/drive_c/Program Files/Nimbrel")
set(go "${WORK}/go")

# The lock fails closed: whatever stands in its place, no run goes ahead without it.
file(MAKE_DIRECTORY "${WORK}/elsewhere")
foreach(kind folder link fifo)
    file(REMOVE_RECURSE "${machine}/.run.lock")
    if(kind STREQUAL "folder")
        file(MAKE_DIRECTORY "${machine}/.run.lock")
    elseif(kind STREQUAL "link")
        file(TOUCH "${WORK}/elsewhere/lock")
        file(CREATE_LINK "${WORK}/elsewhere/lock" "${machine}/.run.lock" SYMBOLIC)
    else()
        execute_process(COMMAND mkfifo "${machine}/.run.lock" RESULT_VARIABLE made)
        if(NOT made EQUAL 0)
            message(FATAL_ERROR "mkfifo failed")
        endif()
    endif()
    foreach(mode --clean --preview)
        execute_process(COMMAND "${NIMBREL}" ${mode} --machine "${machine}"
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
        if(NOT rc EQUAL 3 OR NOT out STREQUAL "" OR
           NOT err MATCHES "^nimbrel: No cleaning runs: the machine's run lock cannot be taken [^\n]*\n$")
            message(FATAL_ERROR "${mode} with a ${kind} for a lock exited ${rc}, not 3 with one line:\n${out}\n${err}")
        endif()
    endforeach()
    file(GLOB left "${temp}/*")
    list(LENGTH left count)
    if(NOT count EQUAL 600)
        message(FATAL_ERROR "a run without its lock (${kind}) erased ${count} of 600 files")
    endif()
endforeach()
file(REMOVE_RECURSE "${machine}/.run.lock")

# Gives up: the first run is let go, so nothing is left running.
function(fail text)
    file(WRITE "${go}" "")
    message(FATAL_ERROR "${text}")
endfunction()

# Reads a file into var once it matches pattern, trying for up to a minute.
function(wait_for_text path pattern var)
    foreach(try RANGE 600)
        if(EXISTS "${path}")
            file(READ "${path}" text)
            if(text MATCHES "${pattern}")
                set(${var} "${text}" PARENT_SCOPE)
                return()
            endif()
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
    endforeach()
    fail("timed out waiting for ${pattern} in ${path}")
endfunction()

# The first run, in the background: its rows go into a pipe whose reader starts only at "go".
execute_process(COMMAND sh -c "( { \"$0\" --clean --machine \"$1\" 2> \"$2.err\"; echo $? > \"$2.rc\"; } | { while [ ! -e \"$3\" ]; do sleep 0.05; done; cat > \"$2.out\"; } ) < /dev/null > /dev/null 2>&1 &"
                        "${NIMBREL}" "${machine}" "${WORK}/first" "${go}"
                OUTPUT_QUIET ERROR_QUIET)
# Once it has started cleaning it holds the machine's run lock until its rows have been read.
wait_for_text("${program}/error.log" "--------------------Started Cleaning--------------------" log)

# Not waiting: status 3 at once, one line on standard error, no rows, nothing erased.
execute_process(COMMAND "${NIMBREL}" --clean --no-wait --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 3)
    fail("--no-wait beside a run exited ${rc}, not 3\n${out}\n${err}")
endif()
if(NOT out STREQUAL "" OR NOT err MATCHES "^nimbrel: [^\n]*another cleaning[^\n]*\n$")
    fail("--no-wait beside a run should say why in one line and print no rows:\n${out}\n${err}")
endif()
if(EXISTS "${WORK}/first.rc")
    fail("the first run ended before it was let go")
endif()
# A preview beside a run would show a machine half cleaned: it keeps to the same turns.
execute_process(COMMAND "${NIMBREL}" --preview --no-wait --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 3 OR NOT out STREQUAL "" OR NOT err MATCHES "^nimbrel: [^\n]*another cleaning[^\n]*\n$")
    fail("--preview --no-wait beside a run exited ${rc}, not 3 with one line\n${out}\n${err}")
endif()

# Waiting: the second run says it waits, and runs once the first one is over.
execute_process(COMMAND sh -c "( \"$0\" --clean --machine \"$1\" > \"$2.out\" 2> \"$2.err\"; echo $? > \"$2.rc\" ) < /dev/null > /dev/null 2>&1 &"
                        "${NIMBREL}" "${machine}" "${WORK}/second"
                OUTPUT_QUIET ERROR_QUIET)
wait_for_text("${WORK}/second.out" "Waiting for another cleaning of this machine to end\t" second)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.5)
file(READ "${WORK}/second.out" second)
if(second MATCHES "Finished!" OR EXISTS "${WORK}/second.rc" OR EXISTS "${WORK}/first.rc")
    fail("the second run did not wait for the first:\n${second}")
endif()

file(WRITE "${go}" "")
foreach(run first second)
    wait_for_text("${WORK}/${run}.rc" "\n" rc)
    if(NOT rc STREQUAL "0\n")
        file(READ "${WORK}/${run}.err" err)
        message(FATAL_ERROR "the ${run} run exited ${rc}${err}")
    endif()
    wait_for_text("${WORK}/${run}.out" "Finished![^\n]*\n$" ${run})
endforeach()
if(NOT first MATCHES "Files deleted: 600; Registry keys removed: 0; Time taken: [0-9:]+\t\n$")
    message(FATAL_ERROR "the first run should have erased the 600 files:\n${first}")
endif()
if(first MATCHES "Waiting")
    message(FATAL_ERROR "the first run had nothing to wait for:\n${first}")
endif()
if(NOT second MATCHES "^Waiting for another cleaning of this machine to end\t\n" OR
   NOT second MATCHES "\nFinished! Space saved: 0 Bytes; Files deleted: 0; [^\n]*\t\n$")
    message(FATAL_ERROR "the second run should have found nothing left once it ran:\n${second}")
endif()

message(STATUS "run lock: all checks passed")
