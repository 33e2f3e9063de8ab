/*
 * Builds one throwaway home folder per test process and points HOME and the XDG variables into it.
 * A static initialiser triggers this before main(), and later calls to SandboxHome() return the
 * same path. Scratch folders are made inside that home, and a global test environment removes the
 * whole tree after the tests.
 */
#include "TestHome.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace nimbrel::test {
namespace fs = std::filesystem;

namespace {

// create_directories() returns true only if it made the folder, so a name left by an earlier
// process with the same id moves on to the next number. The counter is shared by all stems: in
// process 4711 the home ends in 4711-0 and the first scratch folder is tmp-4711-1.
fs::path MakeUnique(const fs::path& parent, const std::string& stem) {
    static std::atomic<int> counter{0};
    for (;;) {
        fs::path p = parent / (stem + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directories(p, ec))
            return p;
    }
}

fs::path CreateSandbox() {
    fs::path home = MakeUnique(fs::temp_directory_path(), "nimbrel-test-home-");
    // The data-dirs and config-dirs folders named below are not created, so lookups there find
    // nothing of the system's.
    for (const char* sub : {".local/share", ".config", ".cache", "runtime", ".local/state"})
        fs::create_directories(home / sub);
    // The XDG rules require a runtime folder that only its owner can access.
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "data-dirs").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home / "config-dirs").c_str(), 1);
    // Test discovery runs the program without running its tests: clean up at exit as well.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(SandboxHome(), ec);
    });
    return home;
}

class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SandboxHome(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(SandboxHome(), ec);
    }
};

// Registered before main() runs, so the sandbox exists before any test or fixture.
const bool registered = [] {
    SandboxHome();
    ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
    return true;
}();

} // namespace

// CreateSandbox must not call this while it runs, as that would re-enter the static's
// initialisation.
const fs::path& SandboxHome() {
    static const fs::path home = CreateSandbox();
    return home;
}

TempDir::TempDir() : m_path(MakeUnique(SandboxHome(), "tmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders made read-only by a test must not outlive it.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped because changing permissions follows them and could reach a folder
        // outside. A folder gets its permissions before the iterator steps into it.
        if (!it->is_symlink(ec) && it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The trailing slash keeps a sibling such as home-12 from matching home-1; the home folder itself
// therefore does not count as inside.
bool InSandbox(const fs::path& path) {
    const std::string home = SandboxHome().string() + "/";
    return path.lexically_normal().string().rfind(home, 0) == 0;
}

} // namespace nimbrel::test
