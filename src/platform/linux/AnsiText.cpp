#include "platform/linux/AnsiText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace nimbrel {
namespace {

constexpr unsigned kUtf8 = 65001;

// The name iconv knows a Windows code page by.
std::string IconvName(unsigned codePage) {
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage) {
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20932:
        return "EUC-JP";
    default:
        return "CP" + std::to_string(codePage);
    }
}

// The Windows code pages of one byte a character whose unassigned bytes Windows reads as the C1
// controls.
bool C1ForUnassigned(unsigned codePage) {
    return codePage >= 1250 && codePage <= 1258;
}

class Converter {
public:
    explicit Converter(const std::string& from) : m_cd(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (valid())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace

std::optional<std::string> AnsiToUtf8(std::string_view bytes, unsigned codePage) {
    if (codePage == kUtf8 ||
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(bytes);
    Converter converter(IconvName(codePage));
    if (!converter.valid())
        return std::nullopt;
    std::string out;
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = ::iconv(converter.get(), &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        const auto byte = static_cast<unsigned char>(*in);
        if (errno == EILSEQ && C1ForUnassigned(codePage) && byte >= 0x80 && byte <= 0x9f) {
            out += static_cast<char>(0xc2);
            out += static_cast<char>(byte);
            ++in;
            --inLeft;
            continue;
        }
        return std::nullopt; // not text of this code page, or cut off inside a character
    }
    // A stateful code page may hold back what its last bytes stand for.
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    if (::iconv(converter.get(), nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    return out;
}

} // namespace nimbrel
