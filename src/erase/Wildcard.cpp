#include "erase/Wildcard.h"

#include "text/Text.h"

#include <cstdint>
#include <vector>

namespace nimbrel {
namespace {

bool Takes(char patternChar, char nameChar) {
    return patternChar == '?' || CtypeLower(patternChar) == CtypeLower(nameChar);
}

// Whether the piece (no "*" in it) matches the name at `at`.
bool MatchesAt(std::string_view piece, std::string_view name, std::size_t at) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (!Takes(piece[i], name[at + i]))
            return false;
    }
    return true;
}

// The first place from `from` on where the piece ends no later than `end`, or npos. Bit-parallel
// (shift-and): a bit per character of the piece, so the search costs one pass over the name for
// every 64 characters of the piece, whatever the two hold.
std::size_t FindPiece(std::string_view piece, std::string_view name, std::size_t from,
                      std::size_t end) {
    const std::size_t length = piece.size();
    if (length == 0)
        return from;
    if (end < from || end - from < length)
        return std::string_view::npos;
    const std::size_t words = (length + 63) / 64;
    // The byte values each folded value stands for, so a character of the piece marks its own
    // few rows and only a "?" marks them all.
    std::vector<unsigned char> sameAs[256];
    for (int c = 0; c < 256; ++c)
        sameAs[static_cast<unsigned char>(CtypeLower(static_cast<char>(c)))].push_back(
            static_cast<unsigned char>(c));
    // For every byte value, the positions of the piece it can stand at.
    std::vector<std::uint64_t> takes(256 * words, 0);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (piece[i] == '?') {
            for (std::size_t c = 0; c < 256; ++c)
                takes[c * words + i / 64] |= bit;
            continue;
        }
        for (const unsigned char c : sameAs[static_cast<unsigned char>(CtypeLower(piece[i]))])
            takes[c * words + i / 64] |= bit;
    }
    const std::size_t lastWord = (length - 1) / 64;
    const std::uint64_t lastBit = std::uint64_t{1} << ((length - 1) % 64);
    std::vector<std::uint64_t> state(words, 0); // bit i: the piece's first i + 1 match here
    for (std::size_t at = from; at < end; ++at) {
        const std::uint64_t* row = &takes[static_cast<unsigned char>(name[at]) * words];
        std::uint64_t carry = 1; // a match may begin at every character
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t next = state[w] >> 63;
            state[w] = ((state[w] << 1) | carry) & row[w];
            carry = next;
        }
        if (state[lastWord] & lastBit)
            return at + 1 - length;
    }
    return std::string_view::npos;
}

// The pattern's pieces between stars, each taken at its first place after the one before: a
// piece that fits further on can only leave less room for the ones after it. The name is data
// throughout: a "*" or "?" in it is a character like any other.
bool Glob(std::string_view pattern, std::string_view name) {
    const std::size_t firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos)
        return pattern.size() == name.size() && MatchesAt(pattern, name, 0);
    const std::string_view head = pattern.substr(0, firstStar);
    const std::size_t lastStar = pattern.rfind('*');
    const std::string_view tail = pattern.substr(lastStar + 1);
    if (head.size() + tail.size() > name.size() || !MatchesAt(head, name, 0) ||
        !MatchesAt(tail, name, name.size() - tail.size()))
        return false;
    std::size_t at = head.size();
    const std::size_t end = name.size() - tail.size();
    for (std::size_t p = firstStar; p < lastStar;) {
        const std::size_t next = pattern.find('*', p + 1);
        const std::string_view piece = pattern.substr(p + 1, next - p - 1);
        const std::size_t found = FindPiece(piece, name, at, end);
        if (found == std::string_view::npos)
            return false;
        at = found + piece.size();
        p = next;
    }
    return true;
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name))
        return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return Glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

} // namespace nimbrel
