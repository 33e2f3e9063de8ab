# Writes OUTPUT, a C++ source that defines nimbrel::ShippedPlugins() with the name and the bytes of
# every file of FILES (separated by "|"), in name order. Run at build time, so the POSIX layer
# carries the shipped plugins without Qt's resources.
string(REPLACE "|" ";" files "${FILES}")
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    if(name MATCHES "[\"\\\\]")
        message(FATAL_ERROR "${file}: a shipped file's name may hold no quote or backslash")
    endif()
    file(READ "${file}" hex HEX)
    if(hex STREQUAL "")
        message(FATAL_ERROR "${file} is empty")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}};\n")
    string(APPEND table "        {\"${name}\", Bytes(kFile${index}, sizeof kFile${index})},\n")
    math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from data/plugins by tools/EmbedFiles.cmake: do not edit.
#include \"platform/linux/ShippedPlugins.h\"

namespace nimbrel {
namespace {

${arrays}
std::string_view Bytes(const unsigned char* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

} // namespace

const std::vector<ShippedFile>& ShippedPlugins() {
    static const std::vector<ShippedFile> files{
${table}    };
    return files;
}

} // namespace nimbrel
")
file(WRITE "${OUTPUT}" "${text}")
