#include "platform/linux/ProfileFile.h"

#include "formats/ProfileText.h"

#include <optional>
#include <vector>

namespace nimbrel {
namespace {

constexpr int kFileNotFound = 53;

// One line of the file: where its text starts and ends, and where its line end ends.
struct Line {
    std::size_t start = 0;
    std::size_t end = 0;   // the text, without its line end
    std::size_t after = 0; // past the line end (end of file for a last line without one)
};

// A line ends at CR LF, LF or a CR alone, as other readers of these files take them: a CR is
// never part of a name or a value, so what is written is what is read back.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", pos);
        Line line;
        line.start = pos;
        line.end = brk == std::string::npos ? text.size() : brk;
        line.after = line.end;
        if (line.after < text.size() && text[line.after++] == '\r' && line.after < text.size() &&
            text[line.after] == '\n')
            ++line.after; // CR LF is one line end
        lines.push_back(line);
        pos = line.after;
    }
    return lines;
}

// The name of a "[name]" line, or nothing for any other line.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string text = ProfileTrimmed(line);
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    const std::size_t close = text.find(']');
    return ProfileTrimmed(
        text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

struct KeyLine {
    std::string name;
    std::string value;
};

// A "key=value" line; comments and lines without "=" are not keys.
std::optional<KeyLine> ParseKey(const std::string& line) {
    const std::string text = ProfileTrimmed(line);
    if (text.empty() || text.front() == ';')
        return std::nullopt;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return KeyLine{ProfileTrimmed(text.substr(0, eq)), ProfileValueAsRead(text.substr(eq + 1))};
}

// Where a section and a key sit in a file, as line indexes. Only the first section of the name
// is searched, and its first line with the key wins.
struct Found {
    std::optional<std::size_t> header;
    std::size_t lastFilled = 0; // the section's last non-blank line (its header at least)
    std::optional<std::size_t> key;
    std::string keyName; // as the file spells it
    std::string value;
};

// The names asked for are trimmed like the names in the file.
Found Find(const std::string& text, const std::vector<Line>& lines, const std::string& askedSection,
           const std::string& askedKey, const ILocale& locale) {
    const std::string section = ProfileTrimmed(askedSection);
    const std::string key = ProfileTrimmed(askedKey);
    Found found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = text.substr(lines[i].start, lines[i].end - lines[i].start);
        const std::optional<std::string> name = SectionName(line);
        if (name) {
            if (found.header)
                break; // the end of the section
            if (locale.EqualsNoCase(*name, section)) {
                found.header = i;
                found.lastFilled = i;
            }
            continue;
        }
        if (!found.header)
            continue;
        if (!ProfileTrimmed(line).empty())
            found.lastFilled = i;
        if (found.key)
            continue;
        const std::optional<KeyLine> parsed = ParseKey(line);
        if (parsed && locale.EqualsNoCase(parsed->name, key)) {
            found.key = i;
            found.keyName = parsed->name;
            found.value = parsed->value;
        }
    }
    return found;
}

} // namespace

ProfileFile::ProfileFile(IFileSystem& files, const ILocale& locale)
    : m_files(files), m_locale(locale) {}

std::string ProfileFile::Get(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path) const {
    std::string text;
    if (m_files.ReadAll(path, text))
        return defaultValue;
    const Found found = Find(text, SplitLines(text), section, key, m_locale);
    return found.key ? found.value : defaultValue;
}

std::vector<ProfileKey> ProfileFile::GetSection(const std::string& askedSection,
                                                const std::string& path) const {
    std::vector<ProfileKey> keys;
    std::string text;
    if (m_files.ReadAll(path, text))
        return keys;
    // As Find reads it: the first section of the name, up to the next section line.
    const std::string section = ProfileTrimmed(askedSection);
    bool inside = false;
    for (const Line& line : SplitLines(text)) {
        const std::string lineText = text.substr(line.start, line.end - line.start);
        if (const std::optional<std::string> name = SectionName(lineText)) {
            if (inside)
                break;
            inside = m_locale.EqualsNoCase(*name, section);
            continue;
        }
        if (!inside)
            continue;
        if (std::optional<KeyLine> key = ParseKey(lineText))
            keys.push_back(ProfileKey{std::move(key->name), std::move(key->value)});
    }
    return keys;
}

bool ProfileFile::Set(const std::string& askedSection, const std::string& askedKey,
                      const std::string& value, const std::string& path) {
    if (!ProfileCanStore(askedSection, askedKey, value))
        return false;
    const std::string section = ProfileTrimmed(askedSection);
    const std::string key = ProfileTrimmed(askedKey);

    std::string text;
    if (const FileError error = m_files.ReadAll(path, text); error && error.number != kFileNotFound)
        return false; // never replace a file that exists but could not be read

    const std::vector<Line> lines = SplitLines(text);
    const Found found = Find(text, lines, section, key, m_locale);
    if (found.key) {
        const Line& line = lines[*found.key];
        text.replace(line.start, line.end - line.start, found.keyName + "=" + value);
    } else if (found.header) {
        const Line& last = lines[found.lastFilled];
        std::string insert = key + "=" + value + "\r\n";
        if (last.after == last.end) // the last line of a file without a final line end
            insert = "\r\n" + insert;
        text.insert(last.after, insert);
    } else {
        if (!text.empty() && text.back() != '\n')
            text += "\r\n";
        // A blank line keeps the new section apart from the one before it.
        if (!lines.empty() &&
            !ProfileTrimmed(text.substr(lines.back().start, lines.back().end - lines.back().start))
                 .empty())
            text += "\r\n";
        text += "[" + section + "]\r\n" + key + "=" + value + "\r\n";
    }
    return !m_files.WriteAtomic(path, text);
}

ProfileFile::Snapshot::Snapshot(const std::string& text, const ILocale& locale)
    : m_sections(NoCaseLess{&locale}) {
    // As Find reads a file: only the first section of a name counts, and in it the first line
    // of a key.
    Keys* section = nullptr;
    for (const Line& line : SplitLines(text)) {
        const std::string lineText = text.substr(line.start, line.end - line.start);
        if (const std::optional<std::string> name = SectionName(lineText)) {
            const auto [at, added] = m_sections.try_emplace(*name, Keys(NoCaseLess{&locale}));
            section = added ? &at->second : nullptr;
            continue;
        }
        if (section == nullptr)
            continue;
        if (std::optional<KeyLine> key = ParseKey(lineText))
            section->try_emplace(std::move(key->name), std::move(key->value));
    }
}

std::string ProfileFile::Snapshot::Get(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const {
    const auto keys = m_sections.find(ProfileTrimmed(section));
    if (keys == m_sections.end())
        return defaultValue;
    const auto value = keys->second.find(ProfileTrimmed(key));
    return value == keys->second.end() ? defaultValue : value->second;
}

void ProfileFile::Snapshot::Set(const std::string& section, const std::string& key,
                                const std::string& value) {
    auto keys = m_sections.try_emplace(ProfileTrimmed(section), Keys(m_sections.key_comp())).first;
    keys->second.insert_or_assign(ProfileTrimmed(key), value);
}

} // namespace nimbrel
