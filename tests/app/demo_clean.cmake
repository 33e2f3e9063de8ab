# End to end: a cleaning run on a fresh demo machine. Run by CTest with -DNIMBREL=<program>
# -DDEMO=<generator> -DWORK=<scratch folder>.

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
set(machine "${WORK}/machine")
file(GLOB profile LIST_DIRECTORIES true "${machine}/drive_c/Documents and Settings/*")
list(FILTER profile EXCLUDE REGEX "All Users$")
set(docs "${profile}/My Documents")
set(temp "${profile}/Local Settings/Temp")

execute_process(COMMAND "${NIMBREL}" --clean --machine "${machine}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nimbrel --clean exited ${rc}\n${out}\n${err}")
endif()

function(expect_row task)
    string(FIND "${out}" "${task}\t" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "no row \"${task}\" in:\n${out}")
    endif()
endfunction()

# Every erased thing has its row; the planted sizes add up to 136762 bytes in 47 files (the two
# links count as files of no size), and the cached pages (one of them named in letters beyond
# ASCII) and the two cookies not kept to 25625 bytes more, counted in the space saved but not as
# files.
foreach(row
        "${docs}/Old Project/Drafts/draft1.txt Erased" "${docs}/Old Project/Drafts Erased"
        "${docs}/Old Project/plan.txt Erased" "${docs}/Old Project/ Erased"
        "${temp}/Unpacked/bin/tool.dat Erased" "${temp}/Unpacked/shared-link Erased"
        "${temp}/Unpacked Erased" "${temp}/.session-cache Erased"
        "${temp}/link-to-keep-me.txt Erased" "${temp}/~DF1A2B.tmp Erased"
        "${temp}/notes\\nline two\\tcolumn.txt Erased"
        "Windows Temporary Files Cleared"
        "${docs}/report, final.doc Erased" "${docs}/bank statement.pdf Erased"
        "Run History Cleared " "Find File List Cleared" "IE Autocomplete Forms Cleared"
        "IE Autocomplete Password Cleared" "Internet Typed URLs Cleared" "Recycle Bin Cleared "
        "Recent Docs List Cleared" "Index.dat Cleared" "Internet Explorer History Cleared"
        "Internet Cookies Cleared" "Internet Temporary Files(Cache) Cleared"
        "Internet Visited URLs Cleared")
    expect_row("${row}")
endforeach()

# The Netscape, Mozilla, e-mail and AOL cleaners: every row, in the run's order (the registered
# user's entries, the second user's, then the Mozilla findings).
set(netscape "${machine}/drive_c/Program Files/Netscape/Users")
set(mozilla "${profile}/Application Data/Mozilla/Profiles/default/x1y2z3.slt")
set(aol "${machine}/drive_c/Documents and Settings/All Users/Application Data/AOL/C_America Online 9.0")
file(GLOB local_store "${profile}/Local Settings/Application Data/Identities/*")
file(GLOB roaming_store "${profile}/Application Data/Identities/*")
set(viewer "${profile}/Application Data/Demo Viewer")
set(windows_temp "${machine}/drive_c/WINDOWS/Temp")
set(viewer_program "${machine}/drive_c/Program Files/Demo Viewer")
get_filename_component(user "${profile}" NAME)
set(at 0)
foreach(task
        "Internet Explorer History Cleared"
        "${netscape}/bob/netscape.hst Erased" "${netscape}/carol/netscape.hst Erased"
        "${netscape}/carol/netscape Erased" "${netscape}/carol/prefs.js Erased"
        "${netscape}/carol/liprefs.js Erased" "${mozilla}/history.dat Erased"
        "Netscape History Cleared"
        "Internet Cookies Cleared"
        "${netscape}/bob/cookies.txt Erased" "${netscape}/carol/Cookies.txt Erased"
        "${mozilla}/cookies.txt Erased" "Netscape Cookies Cleared"
        "Internet Temporary Files(Cache) Cleared"
        "${netscape}/bob/cache/img/E5F6.gif Erased" "${netscape}/bob/cache/img Erased"
        "${netscape}/bob/cache/A1B2C3D4.html Erased" "${netscape}/carol/cache/page.html Erased"
        "${mozilla}/CACHE/0A/page Erased" "${mozilla}/CACHE/0A Erased"
        "${mozilla}/CACHE/_CACHE_001_ Erased" "${mozilla}/CACHE/_CACHE_MAP_ Erased"
        "Netscape Cache Cleared"
        "Mail History(MS Outlook) "
        "${local_store}/Microsoft/Outlook Express/Deleted Items.dbx Erased"
        "${roaming_store}/Microsoft/Outlook Express/Deleted Items.dbx Erased"
        "Outlook Express deleted mails Cleared"
        "${netscape}/bob/mail/trash Erased" "${netscape}/bob/mail/trash.nsm Erased"
        "${netscape}/carol/mail/trash Erased" "${netscape}/carol/mail/trash.nsm Erased"
        "${mozilla}/Mail/Local Folders/Trash Erased" "${mozilla}/Mail/Local Folders/Trash.msf Erased"
        "Netscape E-Mail History Cleared"
        "Clipboard "
        "${aol}/Organize/history.arl Erased" "${aol}/Organize/Screen Name.aut Erased"
        "AOL Visisted URLs Cleared"
        "${aol}/Organize/Cache/img/pic.gif Erased" "${aol}/Organize/Cache/img Erased"
        "${aol}/Organize/Cache/page.art Erased" "${aol}/AOLTemp/update.tmp Erased"
        "AOL Temporary Internet Files Cleared"
        "Plugin : Demo Editor"
        "${WORK}/home/.demo-viewer-history Erased"
        "Plugin : Demo Viewer Home"
        "${viewer}/a.tmp Erased" "${viewer}/b.tmp Erased" "${windows_temp}/VIEWER2.LOG Erased"
        "${windows_temp}/viewer1.log Erased" "${viewer}/${user}.mru Erased"
        "${viewer_program}/Cache/page1.dat Erased"
        "Plugin : Demo Viewer"
        "Index.dat Cleared")
    string(FIND "${out}" "\n${task}\t" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "no row \"${task}\" in:\n${out}")
    endif()
    string(SUBSTRING "${out}" ${at} -1 rest)
    string(FIND "${rest}" "\n${task}\t" next)
    if(next EQUAL -1)
        message(FATAL_ERROR "the row \"${task}\" comes too early in:\n${out}")
    endif()
    math(EXPR at "${at} + ${next} + 1")
endforeach()
string(REGEX MATCH "Finished! Space saved: 158[.,]6 KB; Files deleted: 47; Registry keys removed: 9; Time taken: 0:[0-9]+:[0-9]+\t\n$" summary "${out}")
if(NOT summary)
    message(FATAL_ERROR "the summary does not match what was erased:\n${out}")
endif()

# No Outlook can be reached or started on Linux.
string(FIND "${out}" "\nMail History(MS Outlook) \tNot installed\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no Mail History(MS Outlook) / Not installed row")
endif()

# Their traces are gone, their cache folders stay empty, and what sits beside them is byte for
# byte as planted.
foreach(gone "${netscape}/bob/netscape.hst" "${netscape}/bob/cookies.txt"
        "${netscape}/bob/mail/trash" "${netscape}/bob/mail/trash.nsm" "${netscape}/carol/netscape"
        "${netscape}/carol/prefs.js" "${mozilla}/history.dat" "${mozilla}/cookies.txt"
        "${mozilla}/Mail/Local Folders/Trash" "${mozilla}/Mail/Local Folders/Trash.msf"
        "${aol}/Organize/history.arl" "${aol}/Organize/Screen Name.aut"
        "${local_store}/Microsoft/Outlook Express/Deleted Items.dbx"
        "${roaming_store}/Microsoft/Outlook Express/Deleted Items.dbx")
    if(EXISTS "${gone}")
        message(FATAL_ERROR "still there: ${gone}")
    endif()
endforeach()
foreach(cache "${netscape}/bob/cache" "${netscape}/carol/cache" "${mozilla}/CACHE"
        "${aol}/Organize/Cache" "${aol}/AOLTemp")
    file(GLOB left "${cache}/*")
    if(NOT IS_DIRECTORY "${cache}" OR left)
        message(FATAL_ERROR "${cache} should stay, empty: ${left}")
    endif()
endforeach()
function(expect_file path text)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "a bystander is gone: ${path}")
    endif()
    file(READ "${path}" bytes)
    if(NOT bytes STREQUAL "${text}")
        message(FATAL_ERROR "a bystander was changed: ${path} holds ${bytes}")
    endif()
endfunction()
expect_file("${mozilla}/bookmarks.html" "<DL><DT>Mozilla bookmarks stay</DL>\n")
expect_file("${mozilla}/prefs.js" "// Mozilla preferences stay\n")
expect_file("${mozilla}/Mail/Local Folders/Inbox" "From: a friend\nThis mail stays.\n")
expect_file("${netscape}/bob/mail/Inbox" "From: a friend\nThis mail stays.\n")
expect_file("${netscape}/bob/bookmark.htm" "<DL><DT>Bob's bookmarks stay</DL>\n")
expect_file("${netscape}/carol/bookmark.htm" "<DL><DT>Carol's bookmarks stay</DL>\n")
expect_file("${aol}/Organize/Favorite Places.pfc" "Favourite places stay\n")
expect_file("${local_store}/Microsoft/Outlook Express/Inbox.dbx" "Mail that stays\n")
expect_file("${roaming_store}/Microsoft/Outlook Express/Inbox.dbx" "Mail that stays\n")

# The demo's three plugins: only the three of them run (the shipped ones come unticked, in the
# sandboxed home's own plugin folder), each with its completed row; their files are gone and what
# sits beside them stays. The machine's plugin may not name the home: that entry is refused.
string(REGEX MATCHALL "\nPlugin : [^\t]*\tCompleted : [^\n]+\n" plugin_rows "${out}")
list(LENGTH plugin_rows count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "three plugin rows expected: ${plugin_rows}")
endif()
file(GLOB shipped "${WORK}/home/.local/share/nimbrel/plugins/*.plg")
list(LENGTH shipped count)
if(count LESS 9)
    message(FATAL_ERROR "the shipped plugins are not in the user's own plugin folder: ${shipped}")
endif()
file(READ "${machine}/drive_c/Program Files/Nimbrel/error.log" error_log)
string(FIND "${error_log}" "The entry DelFile5=%HOME%\\.demo-viewer-config of the plugin ${machine}/drive_c/Program Files/Nimbrel/plugins/Demo Viewer.plg is refused" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no line for the refused entry in error.log:\n${error_log}")
endif()
foreach(gone "${viewer}/a.tmp" "${viewer}/${user}.mru" "${windows_temp}/viewer1.log"
        "${viewer_program}/Cache/page1.dat" "${WORK}/home/.demo-viewer-history")
    if(EXISTS "${gone}")
        message(FATAL_ERROR "still there: ${gone}")
    endif()
endforeach()
expect_file("${viewer}/settings.ini" "[View]\nZoom=100\n")
expect_file("${windows_temp}/setup.log" "Windows setup log stays\n")
expect_file("${WORK}/home/.demo-viewer-config" "zoom=100\n")
expect_file("${viewer_program}/viewer.exe" "The demo viewer stays\n")

# One row is one line, task and status apart by one TAB: control characters in a name are
# escaped, so a name cannot forge rows.
string(REPLACE ";" "," flat "${out}") # a semicolon would split CMake's list of lines
string(REGEX MATCHALL "[^\n]*\n" lines "${flat}")
foreach(line IN LISTS lines)
    string(REGEX MATCHALL "\t" tabs "${line}")
    list(LENGTH tabs count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "a row that is not task TAB status on one line: ${line}\nin:\n${out}")
    endif()
endforeach()

# What was erased is gone; what was not listed, and the targets of the links, are whole.
foreach(gone "${docs}/Old Project" "${docs}/bank statement.pdf" "${docs}/report, final.doc"
        "${temp}/Unpacked" "${temp}/~DF1A2B.tmp")
    if(EXISTS "${gone}")
        message(FATAL_ERROR "still there: ${gone}")
    endif()
endforeach()
file(GLOB left "${temp}/*" "${temp}/.*")
if(NOT IS_DIRECTORY "${temp}" OR left)
    message(FATAL_ERROR "the temporary folder should stay, empty: ${left}")
endif()
file(READ "${WORK}/outside/keep-me.txt" kept)
if(NOT kept STREQUAL "This file is the target of a link in the temporary folder.\n")
    message(FATAL_ERROR "the link's target was touched: ${kept}")
endif()
if(NOT EXISTS "${WORK}/outside/Shared/notes.txt" OR NOT EXISTS "${docs}/keep.txt")
    message(FATAL_ERROR "a file that was not to be erased is gone")
endif()
foreach(list lst.dat lstFiles.dat)
    file(SIZE "${machine}/drive_c/Program Files/Nimbrel/${list}" size)
    if(NOT size EQUAL 0)
        message(FATAL_ERROR "${list} should be saved empty after the run")
    endif()
endforeach()
# The headless mode has no desktop clipboard.
string(FIND "${out}" "Clipboard \tTerminated\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no Clipboard / Terminated row")
endif()

# The registry: lists emptied, the two kept addresses written back as url1 and url2 in sorted
# order, the stored passwords gone, another program's key as it was.
file(READ "${machine}/registry/HKEY_CURRENT_USER.reg" hkcu)
string(REPLACE "\\\n  " "" hkcu "${hkcu}") # long hex values are wrapped
function(expect_in text needle what)
    string(FIND "${text}" "${needle}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${what}: no ${needle}")
    endif()
endfunction()
function(expect_not_in text needle what)
    string(FIND "${text}" "${needle}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "${what}: still ${needle}")
    endif()
endfunction()
# Text written back with its terminator, as Windows writes it, is kept as a string, never hex(1).
expect_in("${hkcu}" "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\TypedURLs]\n\"url1\"=\"http://mail.example/\"\n\"url2\"=\"http://news.example/\"\n\n" "typed URLs")
expect_not_in("${hkcu}" "=hex(1):" "a string written without its terminator")
foreach(gone "bank.example/login" "shop.example" "notepad" "*.doc" "salary" "IntelliForms" "MRUListEx")
    expect_not_in("${hkcu}" "${gone}" "registry")
endforeach()
expect_in("${hkcu}" "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU]" "the emptied RunMRU key stays")
expect_in("${hkcu}" "[HKEY_CURRENT_USER\\Software\\Demo Vendor\\Editor]\n\"Theme\"=\"dark\"" "an unrelated key")
# The demo editor's plugin: the sessions' subkeys and the recent list gone, with the named values and
# their numbered siblings; the sessions key's own value and the theme (named only after a gap) stay.
foreach(gone "Demo Editor\\Sessions\\s1" "Demo Editor\\Recent" "LastFile" "\"Default")
    expect_not_in("${hkcu}" "${gone}" "the demo editor's plugin")
endforeach()
expect_in("${hkcu}" "[HKEY_CURRENT_USER\\Software\\Demo Editor\\Sessions]\n\"SessionsKept\"=\"yes\"" "a value of a key list's key")
expect_in("${hkcu}" "[HKEY_CURRENT_USER\\Software\\Demo Editor\\Settings]\n\"Theme\"=\"light\"" "a value after a gap")

# index.dat: the logoff script, registered for the user; both name Windows paths, as Windows reads
# them.
get_filename_component(user_folder "${profile}" NAME)
file(READ "${machine}/drive_c/Program Files/Nimbrel/xp.cmd" script)
if(NOT script STREQUAL "del /f /s /q \"C:\\Documents and Settings\\${user_folder}\\index.dat\"")
    message(FATAL_ERROR "xp.cmd holds: ${script}")
endif()
expect_in("${hkcu}" "\"Parameters\"=\"\"\n\"Script\"=\"C:\\\\Program Files\\\\Nimbrel\\\\xp.cmd\"\n" "logoff script registration")
expect_in("${hkcu}" "\"FileSysPath\"=\"C:\\\\WINDOWS\\\\system32\\\\GroupPolicy\\\\User\"\n" "logoff script registration")

# Recent documents, the desktop's list and the sandboxed Trash.
file(GLOB recent "${profile}/Recent/*")
if(recent)
    message(FATAL_ERROR "the Recent folder still holds ${recent}")
endif()
file(READ "${WORK}/home/.local/share/recently-used.xbel" xbel)
expect_not_in("${xbel}" "<bookmark" "recently-used.xbel")
expect_in("${xbel}" "</xbel>" "recently-used.xbel")
file(GLOB trashed "${WORK}/home/.local/share/Trash/files/*" "${WORK}/home/.local/share/Trash/info/*")
if(trashed OR EXISTS "${WORK}/home/.local/share/Trash/directorysizes")
    message(FATAL_ERROR "the Trash still holds ${trashed}")
endif()

# Internet Explorer: read back with an independent reader of index.dat files. The cache holds no
# entry, the cookies only the two kept (one by its URL, whose file has a name of Wine's kind, one
# by its file's name), the history exactly the two kept URLs and no record of a local file; no
# removed URL is left in any file's bytes.
set(ie_cache "${profile}/Local Settings/Temporary Internet Files/Content.IE5")
set(ie_cookies "${profile}/Cookies")
set(ie_history "${profile}/Local Settings/History/History.IE5")
find_program(MSIECFEXPORT msiecfexport)
function(exported file mode var)
    execute_process(COMMAND "${MSIECFEXPORT}" -m ${mode} "${file}" RESULT_VARIABLE rc
                    OUTPUT_VARIABLE text ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "msiecfexport cannot read ${file}: ${err}")
    endif()
    set(${var} "${text}" PARENT_SCOPE)
endfunction()
if(MSIECFEXPORT)
    exported("${ie_cache}/index.dat" all cache)
    exported("${ie_cookies}/index.dat" all cookies)
    exported("${ie_history}/index.dat" all history)
    foreach(gone "news.example" "bank.example" "shop.example" "mail.example" "bakery.example"
            "[1].htm" "[1].gif")
        expect_not_in("${cache}" "${gone}" "the cache index")
    endforeach()
    expect_in("${cookies}" "@bank.example/" "a kept cookie")
    expect_in("${cookies}" "@mail.example/" "a kept cookie")
    foreach(gone "ads.example" "tracker.example")
        expect_not_in("${cookies}" "${gone}" "the cookie index")
    endforeach()
    expect_in("${history}" "@http://news.example/" "a kept history URL")
    expect_in("${history}" "@http://mail.example/" "a kept history URL")
    foreach(gone "bank.example" "shop.example" "file:///" "FILE:///" "Online Banking")
        expect_not_in("${history}" "${gone}" "the history index")
    endforeach()
    string(REGEX MATCHALL "Visited: " visits "${history}")
    list(LENGTH visits count)
    if(NOT count EQUAL 2)
        message(FATAL_ERROR "the history should hold the two kept URLs:\n${history}")
    endif()
else()
    message(STATUS "msiecfexport is not installed: the index.dat files are checked by bytes only")
endif()
foreach(index "${ie_cache}/index.dat" "${ie_cookies}/index.dat" "${ie_history}/index.dat")
    file(READ "${index}" bytes HEX)
    foreach(gone "shop.example" "tracker.example" "diary.txt" "login[1].htm")
        string(HEX "${gone}" hex)
        string(FIND "${bytes}" "${hex}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${gone} is still in the bytes of ${index}")
        endif()
    endforeach()
endforeach()
file(GLOB_RECURSE cached "${ie_cache}/*.htm" "${ie_cache}/*.gif" "${ie_cache}/*.css")
if(cached)
    message(FATAL_ERROR "cached files are still there: ${cached}")
endif()
file(GLOB cookie_files "${ie_cookies}/*.txt")
list(LENGTH cookie_files count)
if(NOT count EQUAL 2 OR NOT EXISTS "${ie_cookies}/K7M2Q9X4.txt")
    message(FATAL_ERROR "only the two kept cookies should be left: ${cookie_files}")
endif()
# The clock was a day ahead while the history was cleared, and is back.
file(STRINGS "${machine}/machine.ini" offset REGEX "^OffsetSeconds=")
string(REGEX REPLACE "^OffsetSeconds=" "" offset "${offset}")
if(offset GREATER 2 OR offset LESS -2)
    message(FATAL_ERROR "the machine's clock is ${offset} seconds off after the run")
endif()

message(STATUS "demo cleaning: all checks passed")
