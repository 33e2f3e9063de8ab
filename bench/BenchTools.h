#pragma once

// What the benchmarks share: their clock, the median they quote, the timed run of the tool a user
// would pick instead, and the making and removing of the trees they time.

#include "platform/linux/Descriptor.h"
#include "platform/linux/LinuxMachine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace nimbrel::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What every benchmark starts with: "--name value" options over the defaults given (--rounds and
// --dir among them), the work folder made and absolute, and a machine folder inside it.
struct BenchStart {
    std::map<std::string, std::string> options;
    int rounds = 1;
    std::string root;
    std::unique_ptr<LinuxMachine> machine;
};

inline BenchStart StartBench(int argc, char** argv, std::map<std::string, std::string> defaults) {
    BenchStart start;
    start.options = std::move(defaults);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option.rfind("--", 0) == 0)
            start.options[option.substr(2)] = argv[i + 1];
    }
    start.rounds = std::max(1, std::stoi(start.options["rounds"]));
    const std::string dir = start.options["dir"].empty() ? "bench-work" : start.options["dir"];
    std::filesystem::create_directories(dir);
    start.root = std::filesystem::absolute(dir).lexically_normal().string();
    std::string error;
    start.machine = LinuxMachine::Open(start.root + "/machine", error);
    if (!start.machine) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return start;
}

// Runs a program found on PATH and waits for it; true when it exited 0. A program that cannot
// be started ends the benchmark.
inline bool RunTool(const std::vector<std::string>& arguments, double& seconds) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    seconds = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

inline Descriptor OpenFolderAt(int parentFd, const char* name) {
    Descriptor fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        Fail(std::string("openat ") + name);
    return fd;
}

inline Descriptor MakeFolderAt(int parentFd, const char* name) {
    if (::mkdirat(parentFd, name, 0700) != 0)
        Fail(std::string("mkdirat ") + name);
    return OpenFolderAt(parentFd, name);
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// rm -rf, as a user would type it; false when it fails or leaves the tree.
inline bool RunRm(const std::string& top, double& seconds) {
    return RunTool({"rm", "-rf", "--", top}, seconds) && !Exists(top);
}

// A leftover of an interrupted run would make the build fail.
inline void RemoveLeftover(const std::string& top) {
    double ignored = 0;
    if (Exists(top) && !RunRm(top, ignored)) {
        std::fprintf(stderr, "cannot remove the leftover %s\n", top.c_str());
        std::exit(1);
    }
}

inline double TimeRm(const std::string& top) {
    double seconds = 0;
    if (!RunRm(top, seconds)) {
        std::fprintf(stderr, "rm -rf failed on %s\n", top.c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace nimbrel::bench
