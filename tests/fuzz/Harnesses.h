#pragma once

// Checks of everything Nimbrel reads from outside, fed any bytes: by libFuzzer (one executable
// per check, built with -DNIMBREL_FUZZ=ON) and by the test run, which replays every file of
// each check's corpus so that a fault found once cannot come back unnoticed.
//
// A check throws Finding when what it is fed breaks a promise of the code it checks; a crash,
// a sanitizer report or a hang is a finding too.

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::fuzz {

struct Finding : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void Expect(bool ok, const std::string& what) {
    if (!ok)
        throw Finding(what);
}

// The fields of an input, split at NUL bytes; missing ones are empty.
std::vector<std::string> Fields(std::string_view data, std::size_t count);

void Wildcard(std::string_view data);    // pattern NUL name
void ProfileSet(std::string_view data);  // file NUL section NUL key NUL value
void KeepList(std::string_view data);    // a list file
void Regedit(std::string_view data);     // a hive's REGEDIT4 text
void MachineIni(std::string_view data);  // machine.ini
void MountTable(std::string_view data);  // /proc/self/mounts
void IndexDat(std::string_view data);    // an index.dat file
void WineReg(std::string_view data);     // a Wine prefix's registry file

struct Harness {
    const char* name; // its corpus folder under tests/fuzz/corpus
    void (*check)(std::string_view);
};

inline void PrintTo(const Harness& harness, std::ostream* out) {
    *out << harness.name;
}

inline const Harness kHarnesses[] = {
    {"wildcard", Wildcard},   {"profile", ProfileSet},     {"keeplist", KeepList},
    {"regedit", Regedit},     {"machine-ini", MachineIni}, {"mounts", MountTable},
    {"index-dat", IndexDat},  {"wine-reg", WineReg},
};

} // namespace nimbrel::fuzz
