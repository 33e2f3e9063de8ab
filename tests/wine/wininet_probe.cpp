// wininet_probe.exe: Internet Explorer's URL cache as Wine's own wininet keeps it, for the tests
// that let Wine write the traces and read back what a cleaning left (kept out of the folders
// whose sources the test executables are built from). Built with MinGW
// (x86_64-w64-mingw32-g++ -municode -static -o wininet_probe.exe wininet_probe.cpp -lwininet)
// and run under Wine in the prefix:
//
//   page URL EXT [sticky]   a cached page of 1000 bytes: CreateUrlCacheEntryW names its file,
//                           CommitUrlCacheEntryW enters it (sticky: as a sticky entry)
//   delete URL              DeleteUrlCacheEntryW
//   visit URL               a record without a file, as the history keeps "Visited: user@URL"
//   cookie URL DATA         InternetSetCookieW (DATA "name=value; expires=...")
//   list [PATTERN]          each entry's URL and local file, one "url: "/"local: " line each,
//                           in UTF-8; "none" when there is none
//
// Exits 0 when the call succeeded; otherwise says which call failed and with what error.

#include <cstdio>
#include <cstring>
#include <windows.h>
#include <wininet.h>

namespace {

void Print(const char* what, const wchar_t* text) {
    char utf8[4096];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s: %s\n", what, utf8);
}

int Failed(const char* call) {
    std::printf("%s failed: %lu\n", call, GetLastError());
    return 1;
}

int Page(const wchar_t* url, const wchar_t* extension, bool sticky) {
    wchar_t path[MAX_PATH];
    if (!CreateUrlCacheEntryW(url, 0, extension, path, 0))
        return Failed("CreateUrlCacheEntryW");
    Print("file", path);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failed("CreateFileW");
    char bytes[1000];
    std::memset(bytes, 'p', sizeof bytes);
    DWORD wrote = 0;
    const BOOL written = WriteFile(file, bytes, sizeof bytes, &wrote, nullptr);
    CloseHandle(file);
    if (!written)
        return Failed("WriteFile");
    const FILETIME never{};
    const DWORD type = NORMAL_CACHE_ENTRY | (sticky ? STICKY_CACHE_ENTRY : 0);
    if (!CommitUrlCacheEntryW(url, path, never, never, type, nullptr, 0, nullptr, nullptr))
        return Failed("CommitUrlCacheEntryW");
    return 0;
}

int List(const wchar_t* pattern) {
    alignas(INTERNET_CACHE_ENTRY_INFOW) BYTE buffer[16384];
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer);
    DWORD size = sizeof buffer;
    HANDLE find = FindFirstUrlCacheEntryW(pattern, info, &size);
    if (find == nullptr) {
        if (GetLastError() != ERROR_NO_MORE_ITEMS)
            return Failed("FindFirstUrlCacheEntryW");
        std::printf("none\n");
        return 0;
    }
    do {
        Print("url", info->lpszSourceUrlName);
        if (info->lpszLocalFileName != nullptr)
            Print("local", info->lpszLocalFileName);
        size = sizeof buffer;
    } while (FindNextUrlCacheEntryW(find, info, &size));
    FindCloseUrlCache(find);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* what = argc > 1 ? argv[1] : L"";
    if (!wcscmp(what, L"page") && argc >= 4)
        return Page(argv[2], argv[3], argc > 4 && !wcscmp(argv[4], L"sticky"));
    if (!wcscmp(what, L"delete") && argc == 3)
        return DeleteUrlCacheEntryW(argv[2]) ? 0 : Failed("DeleteUrlCacheEntryW");
    if (!wcscmp(what, L"visit") && argc == 3) {
        const FILETIME never{};
        return CommitUrlCacheEntryW(argv[2], nullptr, never, never,
                                    NORMAL_CACHE_ENTRY | URLHISTORY_CACHE_ENTRY, nullptr, 0,
                                    nullptr, nullptr)
                   ? 0
                   : Failed("CommitUrlCacheEntryW");
    }
    if (!wcscmp(what, L"cookie") && argc == 4)
        return InternetSetCookieW(argv[2], nullptr, argv[3]) ? 0 : Failed("InternetSetCookieW");
    if (!wcscmp(what, L"list"))
        return List(argc > 2 ? argv[2] : nullptr);
    std::printf("usage: wininet_probe page URL EXT [sticky] | delete URL | visit URL | "
                "cookie URL DATA | list [PATTERN]\n");
    return 2;
}
