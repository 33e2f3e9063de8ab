#include "core/DiagnosticLog.h"

#include "core/cLogFile.h"

namespace nimbrel {

DiagnosticLog::DiagnosticLog(IFileSystem& files, const IClock& clock, const ILocale& locale,
                             std::string logPath, WriteFailureHandler onWriteFailure)
    : m_files(files), m_clock(clock), m_locale(locale), m_path(std::move(logPath)),
      m_onWriteFailure(std::move(onWriteFailure)) {}

std::string DiagnosticLog::RecordBody(long number, const std::string& text, int line) const {
    if (number == 0)
        return text;
    std::string body =
        "Error: " + std::to_string(number) + " - " + text + " occured in " + m_procedure;
    if (line > 0)
        body += " on line " + std::to_string(line);
    return body;
}

void DiagnosticLog::Write(long number, const std::string& text, int line) {
    const std::string record =
        m_locale.GeneralDate(m_clock.Now()) + "\t" + RecordBody(number, text, line);
    cLogFile file(m_files, m_path);
    if (const FileError failure = file.AddToLogFile(record); failure && m_onWriteFailure)
        m_onWriteFailure(failure);
}

void DiagnosticLog::Failure(const std::exception& error) {
    if (const auto* runError = dynamic_cast<const RunError*>(&error))
        Error(*runError);
    else
        Write(errnum::InternalError, error.what(), 0);
}

} // namespace nimbrel
