#pragma once

// error.log in the program's folder: start traces and run-time errors, appended record by record
// through one descriptor held from the first record on, and never truncated. Error records name the procedure that most recently declared itself.

#include "core/ErrorLogFile.h"
#include "core/RunError.h"
#include "core/StampCache.h"
#include "platform/IClock.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"

#include <exception>
#include <functional>
#include <string>

namespace nimbrel {

class DiagnosticLog {
public:
    // Called when a record cannot be written. The program cannot go on without its log: the
    // handler tells the user when appropriate and ends the program without its shutdown steps.
    using WriteFailureHandler = std::function<void(const FileError&)>;

    DiagnosticLog(IFileSystem& files, const IClock& clock, const ILocale& locale,
                  std::string logPath, WriteFailureHandler onWriteFailure);

    // The current-procedure name: set by a procedure with its own error handler as its first act
    // and never restored.
    void SetProcedure(const std::string& name) { m_procedure = name; }
    const std::string& Procedure() const { return m_procedure; }

    // number 0 writes a trace; any other number an error record (with " on line N" when line > 0).
    void Write(long number, const std::string& text, int line);
    void Trace(const std::string& text) { Write(0, text, 0); }
    void Error(const RunError& error) { Write(error.Number(), error.what(), error.Line()); }
    // Any failure a procedure caught: a run-time error with its number, anything else as the
    // internal error.
    void Failure(const std::exception& error);

    // The record text without the time text, for tests and for readers of the format.
    std::string RecordBody(long number, const std::string& text, int line) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    WriteFailureHandler m_onWriteFailure;
    std::string m_procedure;
    StampCache m_stamps;
    ErrorLogFile m_file;
};

} // namespace nimbrel
