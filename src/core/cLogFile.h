#pragma once

#include "platform/IFileSystem.h"

#include <string>

namespace nimbrel {

// cLogFile: one record's trip to error.log. The file is opened, appended to and closed for every
// record, so a record survives a crash that follows it.
class cLogFile {
public:
    cLogFile(IFileSystem& files, std::string path) : m_files(files), m_path(std::move(path)) {}
    FileError AddToLogFile(const std::string& text) {
        return m_files.Append(m_path, text + "\r\n");
    }

private:
    IFileSystem& m_files;
    std::string m_path;
};

} // namespace nimbrel
