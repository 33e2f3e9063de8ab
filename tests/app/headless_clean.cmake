# End to end: the headless cleaning on a new machine folder, with HOME and the XDG folders in a
# sandbox of its own. Run by CTest with -DNIMBREL=<program> -DWORK=<scratch folder>.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/home/.local/share")
set(ENV{XDG_CONFIG_HOME} "${WORK}/home/.config")
set(ENV{XDG_CACHE_HOME} "${WORK}/home/.cache")
set(ENV{XDG_STATE_HOME} "${WORK}/home/.local/state")
set(ENV{XDG_RUNTIME_DIR} "${WORK}/home/runtime")
set(machine "${WORK}/machine")

# The folder is new but for machine.ini, which keeps the Recycle Bin to the sandboxed home's Trash:
# a test never empties the host volumes' trash folders.
file(WRITE "${machine}/machine.ini"
     "[Version]\r\nPlatformId=2\r\nMajor=5\r\nMinor=1\r\nBuild=2600\r\nServicePack=Service Pack 2\r\n\r\n"
     "[Environment]\r\nOS=Windows_NT\r\nWinDir=C:\\WINDOWS\r\n\r\n"
     "[User]\r\nName=tester\r\nProfile=tester\r\nComputer=TESTBOX\r\nSID=S-1-5-21-1-2-3-1000\r\n\r\n"
     "[Clock]\r\nOffsetSeconds=0\r\n\r\n[Host]\r\nVolumeTrash=0\r\n")

# file(READ) drops the CR of each CR LF: texts are compared without it, and line ends are checked
# by size (every LF must have had its CR).
function(expect_crlf path)
    file(READ "${path}" text)
    file(SIZE "${path}" size)
    string(LENGTH "${text}" length)
    string(REGEX MATCHALL "\n" lines "${text}")
    list(LENGTH lines count)
    math(EXPR expected "${length} + ${count}")
    if(NOT size EQUAL expected)
        message(FATAL_ERROR "${path}: not every line ends in CR LF")
    endif()
endfunction()

function(expect_contains haystack needle what)
    string(FIND "${haystack}" "${needle}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${what}: expected to find\n  ${needle}\nin\n${haystack}")
    endif()
endfunction()

# A first run creates the machine folder and prints the summary row of a run that found nothing
# to erase (the three MRU keys and the password key count whether they exist or not).
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nimbrel --clean exited ${rc}\n${out}\n${err}")
endif()
string(REGEX MATCH "Finished! Space saved: 0 Bytes; Files deleted: 0; Registry keys removed: 4; Time taken: 0:0:[0-9]+\t\n$" summary "${out}")
if(NOT summary)
    message(FATAL_ERROR "no summary row as the last line:\n${out}")
endif()
# There is no Outlook on Linux, so its Deleted Items cannot be reached.
expect_contains("${out}" "Mail History(MS Outlook) \tNot installed\n" "the run's rows")
foreach(part "drive_c/WINDOWS" "drive_c/Program Files/Nimbrel" "drive_c/Documents and Settings/tester/Local Settings/Temp" "registry/HKEY_CURRENT_USER.reg")
    if(NOT EXISTS "${machine}/${part}")
        message(FATAL_ERROR "the new machine folder has no ${part}")
    endif()
endforeach()
set(errorlog "${machine}/drive_c/Program Files/Nimbrel/error.log")
file(READ "${errorlog}" log)
expect_crlf("${errorlog}")
expect_contains("${log}" "\t--------------------Started Cleaning--------------------\n" "error.log")
expect_contains("${log}" "\t--------------------Finished Cleaning--------------------\n\n" "error.log")
expect_contains("${log}" "\tOperating System: Microsoft Windows XP Build: 5.1.2600 Service Pack 2\n" "error.log")
# (The user's own plugin folder, $XDG_DATA_HOME/nimbrel/plugins, is made beside it all the same.)
if(EXISTS "$ENV{HOME}/.local/share/nimbrel/machine")
    message(FATAL_ERROR "--machine was not honoured: the default machine folder was made")
endif()

# A second run appends to the same log.
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}" RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ "${errorlog}" log2)
string(LENGTH "${log}" before)
string(LENGTH "${log2}" after)
if(NOT rc EQUAL 0 OR NOT after GREATER before)
    message(FATAL_ERROR "second run: exit ${rc}, log ${before} -> ${after} bytes")
endif()
string(SUBSTRING "${log2}" 0 ${before} head)
if(NOT head STREQUAL log)
    message(FATAL_ERROR "the second run rewrote error.log instead of appending")
endif()

# Stored options are read: a bad stored DelFiles is logged and the run goes on.
file(WRITE "${machine}/registry/HKEY_CURRENT_USER.reg" "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]\r\n\"DelFiles\"=\"many\"\r\n")
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run with a bad stored DelFiles exited ${rc}\n${out}\n${err}")
endif()
expect_contains("${out}" "Finished! Space saved: 0 Bytes" "summary after a bad DelFiles")
file(READ "${errorlog}" log3)
expect_contains("${log3}" "the stored DelFiles \"many\"" "the bad DelFiles is logged")

# A hive that cannot be parsed is reported, read as empty, and left as it was on disk.
set(damaged "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"broken\r\n")
file(WRITE "${machine}/registry/HKEY_CURRENT_USER.reg" "${damaged}")
file(SHA256 "${machine}/registry/HKEY_CURRENT_USER.reg" before)
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run with a damaged hive exited ${rc}\n${out}\n${err}")
endif()
expect_contains("${out}" "Finished! Space saved: 0 Bytes" "summary with a damaged hive")
file(SHA256 "${machine}/registry/HKEY_CURRENT_USER.reg" after)
if(NOT after STREQUAL before)
    message(FATAL_ERROR "the damaged hive was rewritten")
endif()
file(READ "${errorlog}" log4)
expect_contains("${log4}" "Error: 321 - Hive file HKEY_CURRENT_USER.reg cannot be read" "the damaged hive is reported")

# Temporary save files left by a process killed while saving hold what the save was replacing:
# the next start erases those of the hives, machine.ini and the lists, without rows and with a
# trace each. Names that only look like them stay, and a link is removed as a link.
set(program "${machine}/drive_c/Program Files/Nimbrel")
file(WRITE "${machine}/registry/HKEY_CURRENT_USER.reg" "REGEDIT4\r\n")
file(WRITE "${WORK}/outside.txt" "the target of a link named like a leftover\n")
set(leftovers "${machine}/registry/.HKEY_CURRENT_USER.reg.save-3141592653"
    "${machine}/registry/.HKEY_LOCAL_MACHINE.reg.save-7" "${machine}/.machine.ini.save-2718281828"
    "${program}/.lst.dat.save-42" "${program}/.SafeURLs.dat.save-900")
set(lookalikes "${machine}/registry/.HKEY_CURRENT_USER.reg.save-"
    "${machine}/registry/.HKEY_CURRENT_USER.reg.save-12x" "${machine}/registry/HKEY_CURRENT_USER.reg.save-5"
    "${machine}/registry/.HKEY_CURRENT_USER.reg.saved-5" "${machine}/registry/..reg.save-5"
    "${machine}/registry/.machine.ini.save-5" "${machine}/.lst.dat.save-5" "${machine}/.machine.ini.save-5.tmp"
    "${program}/.HKEY_CURRENT_USER.reg.save-5" "${program}/.lstFiles.dat.save-5.bak"
    "${machine}/drive_c/.lst.dat.save-5")
foreach(path IN LISTS leftovers lookalikes)
    file(WRITE "${path}" "a trace the save was erasing\n")
endforeach()
file(CREATE_LINK "${WORK}/outside.txt" "${program}/.lstFiles.dat.save-77" SYMBOLIC)
file(READ "${errorlog}" before)
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run with leftover save files exited ${rc}\n${out}\n${err}")
endif()
foreach(path IN LISTS leftovers)
    if(EXISTS "${path}")
        message(FATAL_ERROR "a leftover save file is still there: ${path}")
    endif()
endforeach()
foreach(path IN LISTS lookalikes)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "a file that only looks like a leftover was removed: ${path}")
    endif()
endforeach()
if(IS_SYMLINK "${program}/.lstFiles.dat.save-77")
    message(FATAL_ERROR "the link named like a leftover is still there")
endif()
file(READ "${WORK}/outside.txt" kept)
if(NOT kept STREQUAL "the target of a link named like a leftover\n")
    message(FATAL_ERROR "the link's target was touched: ${kept}")
endif()
if(out MATCHES "\\.save-")
    message(FATAL_ERROR "leftover save files have rows:\n${out}")
endif()
file(READ "${errorlog}" after)
string(LENGTH "${before}" length)
string(SUBSTRING "${after}" ${length} -1 added)
foreach(path IN LISTS leftovers ITEMS "${program}/.lstFiles.dat.save-77")
    expect_contains("${added}" "\tLeftover save file erased: ${path}\n" "error.log")
endforeach()

# machine.ini is read once: a damaged one (here a folder in its place) is reported once in
# error.log, the run goes on with the machine's defaults, and the file is left as it is. The
# Recycle Bin is not emptied meanwhile: without machine.ini it would reach the host's volumes.
file(RENAME "${machine}/machine.ini" "${WORK}/machine.ini.good")
file(MAKE_DIRECTORY "${machine}/machine.ini")
file(WRITE "${machine}/registry/HKEY_CURRENT_USER.reg" "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]\r\n\"RecBin\"=\"0\"\r\n")
file(READ "${errorlog}" before)
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${errorlog}" after)
file(REMOVE_RECURSE "${machine}/machine.ini")
file(RENAME "${WORK}/machine.ini.good" "${machine}/machine.ini")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run with a damaged machine.ini exited ${rc}\n${out}\n${err}")
endif()
expect_contains("${out}" "Finished! Space saved: 0 Bytes" "summary with a damaged machine.ini")
string(LENGTH "${before}" length)
string(SUBSTRING "${after}" ${length} -1 added)
string(REGEX MATCHALL "machine\\.ini" reports "${added}")
list(LENGTH reports count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "the damaged machine.ini is reported ${count} times, not once:\n${added}")
endif()
expect_contains("${added}" "Error: 321 - ${machine}/machine.ini cannot be read" "the damaged machine.ini")

# Usage.
execute_process(COMMAND "${NIMBREL}" --bogus RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2)
    message(FATAL_ERROR "an unknown option exited ${rc}, not 2")
endif()
expect_contains("${err}" "Usage:" "usage on an unknown option")
execute_process(COMMAND "${NIMBREL}" --help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "--help exited ${rc}")
endif()
expect_contains("${out}" "--clean" "--help")
expect_contains("${out}" "--no-wait" "--help")
execute_process(COMMAND "${NIMBREL}" --no-wait --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2)
    message(FATAL_ERROR "--no-wait without --clean exited ${rc}, not 2")
endif()
execute_process(COMMAND "${NIMBREL}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "--version exited ${rc}")
endif()
expect_contains("${out}" "nimbrel 3.0.51" "--version")

# error.log that cannot be written ends a run at once, with no message box when started with
# arguments; standard error says in one line what could not be written and why. A folder
# standing where the log belongs refuses the append even to root.
file(REMOVE "${errorlog}")
file(MAKE_DIRECTORY "${errorlog}")
execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${errorlog}")
if(NOT rc EQUAL 1)
    message(FATAL_ERROR "a run without its log exited ${rc}, not 1")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "a run without its log printed rows:\n${out}")
endif()
if(NOT err STREQUAL "nimbrel: cannot write ${errorlog}: Is a directory\n")
    message(FATAL_ERROR "a run without its log should say so in one line; it said:\n${err}")
endif()

message(STATUS "headless cleaning: all checks passed")
