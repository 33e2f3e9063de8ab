#pragma once

// Every test executable runs with HOME and the XDG folders inside a temporary folder of its own,
// so no test can reach the real home folder. TempDir gives a test a scratch folder of its own.

#include <filesystem>
#include <string>

namespace nimbrel::test {

// The sandboxed home of this test process.
const std::filesystem::path& SandboxHome();
// Whether a path lies inside that home, as written (".." taken lexically).
bool InSandbox(const std::filesystem::path& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace nimbrel::test
