#include "core/DiagnosticLog.h"

#include "core/ErrorLogFile.h"

namespace nimbrel {

DiagnosticLog::DiagnosticLog(IFileSystem& files, const IClock& clock, const ILocale& locale,
                             std::string logPath, WriteFailureHandler onWriteFailure)
    : m_path(std::move(logPath)), m_onWriteFailure(std::move(onWriteFailure)),
      m_stamps(clock, locale, StampCache::Form::General), m_file(files, m_path) {}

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
    const std::string& stamp = m_stamps.Now();
    std::string record;
    record.reserve(stamp.size() + 1 + text.size() + 2);
    record += stamp;
    record += '\t';
    record += number == 0 ? text : RecordBody(number, text, line);
    if (const FileError failure = m_file.AddToLogFile(std::move(record));
        failure && m_onWriteFailure)
        m_onWriteFailure(failure);
}

void DiagnosticLog::Failure(const std::exception& error) {
    if (const auto* runError = dynamic_cast<const RunError*>(&error))
        Error(*runError);
    else
        Write(errnum::InternalError, error.what(), 0);
}

} // namespace nimbrel
