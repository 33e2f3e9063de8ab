#pragma once

#include "platform/IFileSystem.h"

#include <memory>
#include <string>

namespace nimbrel {

// ErrorLogFile: the records' way into error.log. The file is opened at the first record and held
// for the log's life; each record goes in whole with one write at the end of the file, so a record
// survives a crash that follows it. A file that could not be opened, or a write that failed, is
// tried afresh at the next record.
class ErrorLogFile {
public:
    ErrorLogFile(IFileSystem& files, std::string path) : m_files(files), m_path(std::move(path)) {}
    // text is taken over: a record naming a deep path is long, and is not copied again.
    FileError AddToLogFile(std::string text) {
        if (!m_file) {
            if (const FileError failure = m_files.OpenForAppend(m_path, m_file)) {
                m_file.reset();
                return failure;
            }
        }
        text += "\r\n";
        const FileError failure = m_file->Append(text);
        if (failure)
            m_file.reset();
        return failure;
    }

private:
    IFileSystem& m_files;
    std::string m_path;
    std::unique_ptr<IAppendFile> m_file;
};

} // namespace nimbrel
