#include "formats/MachineIni.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace nimbrel {

namespace {

// A value can never hold a line end, so this default tells a missing key from an empty one.
const std::string kMissing = "\n";

} // namespace

bool IsMachineIniText(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past Unicode's last are not text.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::optional<std::uint32_t> ParseMachineNumber(const std::string& text) {
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

std::string ProfileFolderName(std::string name) {
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        return "User";
    return name;
}

std::string DefaultMachineIni(const std::string& user, const std::string& profile,
                              const std::string& computer, const std::string& sid) {
    const VersionRecord v;
    std::string ini;
    const auto line = [&ini](const std::string& text) { ini += text + "\r\n"; };
    line("[Version]");
    line("PlatformId=" + std::to_string(v.platformId));
    line("Major=" + std::to_string(v.major));
    line("Minor=" + std::to_string(v.minor));
    line("Build=" + std::to_string(v.build));
    line("ServicePack=" + v.servicePack);
    line("");
    line("[Environment]");
    line("OS=Windows_NT");
    line("WinDir=C:\\WINDOWS");
    line("");
    line("[User]");
    line("Name=" + user);
    line("Profile=" + profile);
    line("Computer=" + computer);
    line("SID=" + sid);
    line("");
    line("[Clock]");
    line("OffsetSeconds=0");
    line("");
    line("[Host]");
    line("VolumeTrash=1");
    return ini;
}

MachineIniValues::MachineIniValues(Lookup get) : m_get(std::move(get)) {}

std::string MachineIniValues::Get(const char* section, const std::string& key,
                                  const std::string& defaultValue) const {
    return m_get(section, key, defaultValue);
}

long long MachineIniValues::ClockOffset() const {
    const std::string offsetText = Get("Clock", "OffsetSeconds");
    long long offset = 0;
    std::from_chars(offsetText.data(), offsetText.data() + offsetText.size(), offset);
    return offset;
}

bool MachineIniValues::IsNtFamily() const {
    return ParseMachineNumber(Get(kVersion, "PlatformId")).value_or(VersionRecord{}.platformId) == 2;
}

std::optional<VersionRecord> MachineIniValues::Version() const {
    if (Get(kVersion, "Fail") == "1")
        return std::nullopt;
    VersionRecord v;
    const auto number = [this](const char* key, std::uint32_t fallback) {
        return ParseMachineNumber(Get(kVersion, key)).value_or(fallback);
    };
    v.platformId = number("PlatformId", v.platformId);
    v.major = number("Major", v.major);
    v.minor = number("Minor", v.minor);
    v.build = number("Build", v.build);
    if (std::string pack = Get(kVersion, "ServicePack", kMissing); pack != kMissing)
        v.servicePack = pack;
    return v;
}

std::optional<std::string> MachineIniValues::Environment(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    std::string value = Get("Environment", name);
    if (value.empty())
        return std::nullopt; // an empty variable does not exist on Windows
    return value;
}

std::optional<std::string> MachineIniValues::UserName() const {
    std::string name = Get(kUser, "Name");
    if (name.empty())
        return std::nullopt;
    return name;
}

std::string MachineIniValues::ComputerName() const {
    return Get(kUser, "Computer");
}

std::string MachineIniValues::UserSid() const {
    return Get(kUser, "SID");
}

bool MachineIniValues::VolumeTrashEnabled() const {
    return Get("Host", "VolumeTrash", "1") != "0";
}

std::string MachineIniValues::ProfileFolder() const {
    std::string profile = Get(kUser, "Profile");
    if (profile.empty())
        profile = Get(kUser, "Name");
    return ProfileFolderName(profile);
}

} // namespace nimbrel
