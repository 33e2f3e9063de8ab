// The cost of a big hive: a REGEDIT4 hive of the machine folder and a Wine prefix's user.reg, each
// of --keys keys (1,000,000 by default) with the values Windows and Wine write, are loaded by the
// registry service, one key is cleaned (its subtree deleted, as a cleaner deletes TypedURLs) and the
// hive is saved. Each round runs in a fresh child process, so its peak resident memory (VmHWM)
// is the hive's alone: after loading, and after the clean and its save. The figure asked for is
// peak memory / file size. Processor time (user + system) is the main time figure, since other
// builds on a shared machine disturb wall time; medians of --rounds rounds.
//
// The saved file is checked byte for byte against the file generated without the cleaned key, so
// a load and save that lost or reordered anything fails the benchmark.
//
// There is no tool a user would pick to clean a REGEDIT4 file in place, so no time ratio is given
// for it. For user.reg the reference is Wine itself: `wine reg delete KEY /f` in the same prefix,
// with the wineserver (which loads the hive at start and saves it when the last client is gone)
// run as a child so its own processor time and peak memory can be read (--wine 0 skips it).

#include "BenchTools.h"

#include "platform/linux/HiveRegistry.h"
#include "platform/linux/WineRegistry.h"

#include <cinttypes>
#include <fstream>
#include <sys/resource.h>

namespace {

using namespace nimbrel;
using nimbrel::bench::Median;
using nimbrel::bench::Seconds;

constexpr const char* kSid = "S-1-5-21-1004336348-1177238915-682003330-1000";
constexpr std::uint64_t kWineTime = 1714561234;

// The layout: Software\Vendor NN\Product NN\Settings\<item>, leaves carrying the values; a few
// items are GUID-named as COM and shell keys are, the others short, as MRU and cache keys are.
struct Layout {
    std::size_t vendors = 40;
    std::size_t products = 25;
    std::size_t items = 1000; // leaves per product: vendors * products * items ~ keys
};

Layout LayoutFor(std::size_t keys) {
    Layout layout;
    layout.items = std::max<std::size_t>(1, keys / (layout.vendors * layout.products));
    return layout;
}

std::string Vendor(std::size_t v) {
    char name[48];
    std::snprintf(name, sizeof name, "Vendor %02zu Software", v);
    return name;
}

std::string Product(std::size_t p) {
    char name[32];
    std::snprintf(name, sizeof name, "Product%02zu", p);
    return name;
}

std::string Item(std::size_t n) {
    char name[48];
    if (n % 4 == 0)
        std::snprintf(name, sizeof name, "{%08zX-51C4-4A3B-9E2D-%012zX}", n * 2654435761u % 0xFFFFFFFFu,
                      n);
    else
        std::snprintf(name, sizeof name, "Item%06zu", n);
    return name;
}

// A leaf's values, as (name, form, text) in the REGEDIT4 writer's own words; the Wine writer turns
// them into its forms.
struct LeafValue {
    std::string name; // empty: the unnamed value
    enum Kind { Text, Dword, Binary, Expand } kind;
    std::string text;     // Text, Expand
    std::uint32_t number; // Dword
    std::vector<std::uint8_t> bytes;
};

std::vector<LeafValue> LeafValues(std::size_t n) {
    std::vector<LeafValue> values;
    char text[96];
    std::snprintf(text, sizeof text, "C:\\Documents and Settings\\user\\My Documents\\Report %zu.doc",
                  n);
    switch (n % 3) {
    case 0: {
        std::vector<std::uint8_t> filetime(8);
        for (std::size_t i = 0; i < 8; ++i)
            filetime[i] = static_cast<std::uint8_t>((n * 0x9E3779B97F4A7C15ull) >> (i * 8));
        values.push_back({"File", LeafValue::Text, text, 0, {}});
        values.push_back({"Size", LeafValue::Dword, "", static_cast<std::uint32_t>(n * 37), {}});
        values.push_back({"LastWrite", LeafValue::Binary, "", 0, filetime});
        break;
    }
    case 1:
        values.push_back({"", LeafValue::Text, "Sample entry", 0, {}});
        values.push_back({"Count", LeafValue::Dword, "", static_cast<std::uint32_t>(n % 97), {}});
        break;
    default:
        values.push_back({"Path", LeafValue::Expand, "%USERPROFILE%\\Local Settings\\Temp", 0, {}});
        break;
    }
    return values;
}

const char Hex[] = "0123456789abcdef";

void Hex2(std::string& out, std::uint8_t b) {
    out += Hex[b >> 4];
    out += Hex[b & 15];
}

std::string Dword(std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", n);
    return text;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Depth-first in the registry editor's order (names sorted without regard to case), CR LF; the
// leaf skipped (SIZE_MAX: none) is the cleaned key, giving the file the save must write.
std::string Regedit4(const Layout& layout, std::size_t skip) {
    std::string out = "REGEDIT4\r\n\r\n";
    auto key = [&out](const std::string& path) { out += "[" + path + "]\r\n\r\n"; };
    key("HKEY_CURRENT_USER\\Software");
    std::size_t n = 0;
    for (std::size_t v = 0; v < layout.vendors; ++v) {
        const std::string vendor = "HKEY_CURRENT_USER\\Software\\" + Vendor(v);
        key(vendor);
        for (std::size_t p = 0; p < layout.products; ++p) {
            const std::string product = vendor + "\\" + Product(p);
            key(product);
            key(product + "\\Settings");
            // Sorted as the writer sorts: upper-cased names; "{" after the letters and digits.
            std::vector<std::pair<std::string, std::size_t>> items;
            for (std::size_t i = 0; i < layout.items; ++i, ++n)
                items.emplace_back(Item(n), n);
            std::sort(items.begin(), items.end());
            for (const auto& [name, index] : items) {
                if (index == skip)
                    continue;
                out += "[" + product + "\\Settings\\" + name + "]\r\n";
                for (const LeafValue& value : LeafValues(index)) {
                    out += value.name.empty() ? "@" : Quoted(value.name);
                    out += '=';
                    switch (value.kind) {
                    case LeafValue::Text:
                        out += Quoted(value.text);
                        break;
                    case LeafValue::Dword:
                        out += "dword:" + Dword(value.number);
                        break;
                    case LeafValue::Binary:
                        out += "hex:";
                        for (std::size_t i = 0; i < value.bytes.size(); ++i) {
                            if (i > 0)
                                out += ',';
                            Hex2(out, value.bytes[i]);
                        }
                        break;
                    case LeafValue::Expand: {
                        // hex(2): the UTF-16 units of the text in the ANSI file, one byte each
                        // plus its zero, as the registry editor writes them.
                        out += "hex(2):";
                        std::size_t column = out.size() - out.rfind('\n') - 1;
                        const std::string data = value.text + '\0';
                        for (std::size_t i = 0; i < data.size(); ++i) {
                            const std::size_t width = i + 1 < data.size() ? 3 : 2;
                            if (i > 0 && column + width > 76) {
                                out += "\\\r\n  ";
                                column = 2;
                            }
                            Hex2(out, static_cast<std::uint8_t>(data[i]));
                            if (i + 1 < data.size())
                                out += ',';
                            column += width;
                        }
                        break;
                    }
                    }
                    out += "\r\n";
                }
                out += "\r\n";
            }
        }
    }
    return out;
}

std::string WineEscaped(std::string_view name, bool key) {
    std::string out;
    for (const char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"' && !key)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// Wine's own form: one block per key with values (keys holding only subkeys have none), a blank
// line before each, key lines relative to the user's key with their times, LF line ends; subkeys
// in Wine's order (letters compared as lower case).
std::string WineUserReg(const Layout& layout, std::size_t skip) {
    std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\";
    out += kSid;
    out += "\n\n#arch=win64\n";
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "] %" PRIu64 "\n#time=1da9bb6c07a5e3c\n", kWineTime);
    std::size_t n = 0;
    for (std::size_t v = 0; v < layout.vendors; ++v) {
        for (std::size_t p = 0; p < layout.products; ++p) {
            const std::string product = "Software\\\\" + WineEscaped(Vendor(v), true) + "\\\\" +
                                        Product(p) + "\\\\Settings\\\\";
            std::vector<std::pair<std::string, std::size_t>> items;
            for (std::size_t i = 0; i < layout.items; ++i, ++n) {
                std::string name = Item(n);
                std::string lower = name;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                items.emplace_back(lower + '\0' + name, n);
            }
            std::sort(items.begin(), items.end());
            for (const auto& [sortName, index] : items) {
                if (index == skip)
                    continue;
                out += "\n[" + product + sortName.substr(sortName.find('\0') + 1) + stamp;
                for (const LeafValue& value : LeafValues(index)) {
                    out += value.name.empty() ? "@" : "\"" + WineEscaped(value.name, false) + "\"";
                    out += '=';
                    switch (value.kind) {
                    case LeafValue::Text:
                        out += "\"" + WineEscaped(value.text, false) + "\"";
                        break;
                    case LeafValue::Expand:
                        out += "str(2):\"" + WineEscaped(value.text, false) + "\"";
                        break;
                    case LeafValue::Dword:
                        out += "dword:" + Dword(value.number);
                        break;
                    case LeafValue::Binary:
                        out += "hex:";
                        for (std::size_t i = 0; i < value.bytes.size(); ++i) {
                            if (i > 0)
                                out += ',';
                            Hex2(out, value.bytes[i]);
                        }
                        break;
                    }
                    out += '\n';
                }
            }
        }
    }
    return out;
}

// The cleaned key: a leaf in the middle of the hive, with its values.
std::size_t CleanedIndex(const Layout& layout) {
    return layout.vendors * layout.products * layout.items / 2 + 1;
}

std::string CleanedPath(const Layout& layout) {
    const std::size_t n = CleanedIndex(layout);
    const std::size_t perVendor = layout.products * layout.items;
    return "Software\\" + Vendor(n / perVendor) + "\\" + Product(n % perVendor / layout.items) +
           "\\Settings\\" + Item(n);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        bench::Fail("writing " + path);
}

struct Usage {
    double cpu = 0;  // user + system seconds
    double wall = 0; // seconds
    long peakKb = 0;
};

// The peak resident size of this process's own memory since it was started (VmHWM: unlike
// ru_maxrss, it does not start from the parent's peak).
long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

Usage Now(std::chrono::steady_clock::time_point) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    Usage now;
    now.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    now.peakKb = PeakKb();
    return now;
}

// The child: load, clean, save through the registry service; prints its phases on one line.
int RunChild(const std::string& format, const std::string& folder, const std::string& keyPath) {
    std::string reported;
    auto report = [&reported](int, const std::string& line) { reported += line + "\n"; };
    std::unique_ptr<MemoryRegistry> registry;
    if (format == "regedit4")
        registry = std::make_unique<HiveRegistry>(folder, true, report);
    else
        registry = std::make_unique<WineRegistry>(folder, kSid, true, nullptr, report);

    const auto start = std::chrono::steady_clock::now();
    const Usage before = Now(start);
    HKEY key = 0;
    // Opening the key loads the hive.
    if (registry->OpenKey(HKEY_CURRENT_USER, keyPath, KEY_READ, key) != ERROR_SUCCESS) {
        std::fprintf(stderr, "the key to clean is not there: %s%s\n", keyPath.c_str(),
                     reported.c_str());
        return 1;
    }
    registry->CloseKey(key);
    Usage loaded = Now(start);
    loaded.wall = Seconds(start);
    const auto cleanStart = std::chrono::steady_clock::now();
    if (const long rc = registry->DeleteTree(HKEY_CURRENT_USER, keyPath)) {
        std::fprintf(stderr, "cleaning failed (%ld): %s\n", rc, reported.c_str());
        return 1;
    }
    Usage cleaned = Now(start);
    cleaned.wall = Seconds(cleanStart);
    std::printf("%.4f %.4f %ld %.4f %.4f %ld\n", loaded.cpu - before.cpu, loaded.wall,
                loaded.peakKb, cleaned.cpu - loaded.cpu, cleaned.wall, cleaned.peakKb);
    return 0;
}

struct Round {
    double loadCpu, loadWall;
    long loadKb;
    double cleanCpu, cleanWall;
    long peakKb;
    double childCpu; // from wait4: the whole child, start-up included
};

// Starts this program again as the child, so the round's memory is its own.
Round RunRound(const std::string& format, const std::string& folder, const std::string& keyPath) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        bench::Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--child", format, folder, keyPath};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        bench::Fail("posix_spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the %s round failed\n", format.c_str());
        std::exit(1);
    }
    Round round{};
    std::sscanf(line.c_str(), "%lf %lf %ld %lf %lf %ld", &round.loadCpu, &round.loadWall,
                &round.loadKb, &round.cleanCpu, &round.cleanWall, &round.peakKb);
    round.childCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return round;
}

// Wine's own load, delete and save of the same user.reg, its wineserver a child of this process.
// Returns false when Wine cannot be run here.
bool RunWineRound(const std::string& prefix, const std::string& keyPath, double& serverCpu,
                  long& serverKb, double& wall) {
    (void)prefix; // WINEPREFIX is set already
    const auto start = std::chrono::steady_clock::now();
    pid_t server = 0;
    std::vector<std::string> serverArgs = {"wineserver", "--foreground", "--persistent=0"};
    std::vector<char*> argv;
    for (std::string& a : serverArgs)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&server, "wineserver", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // The client waits for the server's socket; it starts no second server.
    double seconds = 0;
    const bool deleted =
        bench::RunTool({"wine", "reg", "delete", "HKCU\\" + keyPath, "/f"}, seconds);
    int status = 0;
    rusage usage{};
    ::wait4(server, &status, 0, &usage);
    wall = Seconds(start);
    serverCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    serverKb = usage.ru_maxrss;
    return deleted;
}

double Mb(double bytes) {
    return bytes / 1e6;
}

} // namespace

// Writes the hive and the hive less the cleaned key, in a process of their own.
int Generate(const std::string& format, std::size_t keys, const std::string& file,
             const std::string& expected) {
    const Layout layout = LayoutFor(keys);
    const std::size_t skip = CleanedIndex(layout);
    WriteFile(file, format == "regedit4" ? Regedit4(layout, SIZE_MAX) : WineUserReg(layout, SIZE_MAX));
    WriteFile(expected, format == "regedit4" ? Regedit4(layout, skip) : WineUserReg(layout, skip));
    return 0;
}

void RunGenerator(const std::string& format, const std::string& keys, const std::string& file,
                  const std::string& expected) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    double seconds = 0;
    if (!bench::RunTool({self, "--generate", format, keys, file, expected}, seconds)) {
        std::fprintf(stderr, "the %s hive could not be made\n", format.c_str());
        std::exit(1);
    }
}

bool SameFiles(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            return false;
        if (x.gcount() == 0)
            return true;
    }
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return RunChild(argv[2], argv[3], argv[4]);
    if (argc == 6 && std::string(argv[1]) == "--generate")
        return Generate(argv[2], std::stoul(argv[3]), argv[4], argv[5]);

    std::map<std::string, std::string> options = {
        {"rounds", "3"}, {"dir", "bench-work"}, {"keys", "1000000"}, {"wine", "1"}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option.rfind("--", 0) == 0)
            options[option.substr(2)] = argv[i + 1];
    }
    const int rounds = std::max(1, std::stoi(options["rounds"]));
    const Layout layout = LayoutFor(std::stoul(options["keys"]));
    const std::size_t keys = layout.vendors * layout.products * (layout.items + 2) +
                             layout.vendors + 1; // with Settings, products, vendors, Software
    const std::string root =
        std::filesystem::absolute(options["dir"]).lexically_normal().string() + "/hive-bench";
    bench::RemoveLeftover(root);
    std::filesystem::create_directories(root + "/registry");
    std::filesystem::create_directories(root + "/prefix");
    const std::string keyPath = CleanedPath(layout);
    bool wine = options["wine"] != "0";
    if (wine) {
        // A real prefix for Wine's own run, made once; its user.reg is replaced by the
        // generated one each round. Wine's files of the home go to the work folder, not the
        // real home.
        std::filesystem::create_directories(root + "/home");
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), 1);
        setenv("WINEPREFIX", (root + "/prefix").c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        double seconds = 0;
        wine = bench::RunTool({"wineboot", "-i"}, seconds) &&
               bench::RunTool({"wineserver", "-w"}, seconds);
        if (!wine)
            std::printf("wine      cannot make a prefix here: no reference\n");
    }

    std::printf("hive load, clean one key, save: %zu keys, %d rounds, medians (machine shared "
                "with other builds: processor time is the figure to read)\n",
                keys, rounds);
    struct Format {
        std::string name;
        std::string file;
        std::string folder;
    };
    const Format formats[] = {
        {"regedit4", root + "/registry/HKEY_CURRENT_USER.reg", root + "/registry"},
        {"wine", root + "/prefix/user.reg", root + "/prefix"},
    };
    for (const Format& format : formats) {
        const std::string original = root + "/" + format.name + ".original";
        const std::string expected = root + "/" + format.name + ".expected";
        RunGenerator(format.name, options["keys"], original, expected);
        const double size = static_cast<double>(std::filesystem::file_size(original));
        std::vector<double> loadCpu, loadWall, loadKb, cleanCpu, cleanWall, peakKb, childCpu;
        for (int r = 0; r < rounds; ++r) {
            std::filesystem::copy_file(original, format.file,
                                       std::filesystem::copy_options::overwrite_existing);
            const Round round = RunRound(format.name, format.folder, keyPath);
            if (!SameFiles(format.file, expected)) {
                std::fprintf(stderr, "%s: the saved hive is not the hive less the cleaned key\n",
                             format.name.c_str());
                return 1;
            }
            loadCpu.push_back(round.loadCpu);
            loadWall.push_back(round.loadWall);
            loadKb.push_back(static_cast<double>(round.loadKb));
            cleanCpu.push_back(round.cleanCpu);
            cleanWall.push_back(round.cleanWall);
            peakKb.push_back(static_cast<double>(round.peakKb));
            childCpu.push_back(round.childCpu);
        }
        const double peak = Median(peakKb) * 1024;
        std::printf("%-9s file %.1f MB: load %.2f s cpu (%.2f s wall), peak %.0f MB; clean+save "
                    "%.2f s cpu (%.2f s wall); whole child %.2f s cpu; peak %.0f MB = %.2f x the "
                    "file (load alone %.2f x)\n",
                    format.name.c_str(), Mb(size), Median(loadCpu), Median(loadWall),
                    Mb(Median(loadKb) * 1024), Median(cleanCpu), Median(cleanWall),
                    Median(childCpu), Mb(peak), peak / size, Median(loadKb) * 1024 / size);
        std::fflush(stdout);

        if (format.name == "wine" && wine) {
            std::vector<double> cpu, kb, wall;
            for (int r = 0; r < rounds; ++r) {
                std::filesystem::copy_file(original, format.file,
                                           std::filesystem::copy_options::overwrite_existing);
                double c = 0, w = 0;
                long k = 0;
                if (!RunWineRound(format.folder, keyPath, c, k, w)) {
                    std::printf("wine      cannot run here: no reference\n");
                    break;
                }
                cpu.push_back(c);
                kb.push_back(static_cast<double>(k));
                wall.push_back(w);
            }
            if (!cpu.empty()) {
                const double ours = Median(childCpu);
                std::printf("wine reg  delete (wineserver: load, delete, save): %.2f s cpu, "
                            "%.2f s wall with the client's start, peak %.0f MB = %.2f x the file; "
                            "ratio nimbrel / wineserver: cpu %.2f, peak memory %.2f\n",
                            Median(cpu), Median(wall), Mb(Median(kb) * 1024),
                            Median(kb) * 1024 / size, ours / Median(cpu),
                            Median(peakKb) / Median(kb));
            }
        }
    }
    std::filesystem::remove_all(root);
    return 0;
}
