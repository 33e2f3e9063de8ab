#pragma once

// A run-time error as the engine's procedures report it: an error number, its description and the
// source line it was raised on (0 when there is none). Procedures catch it in their own handler and
// write it to the diagnostic log; it never crosses a cleaner's boundary.

#include <stdexcept>
#include <string>

namespace nimbrel {

class RunError : public std::runtime_error {
public:
    RunError(long number, const std::string& description, int line = 0)
        : std::runtime_error(description), m_number(number), m_line(line) {}
    long Number() const { return m_number; }
    int Line() const { return m_line; }

private:
    long m_number;
    int m_line;
};

// The classic run-time error numbers the program reports.
namespace errnum {
inline constexpr long InvalidProcedureCall = 5;
inline constexpr long Overflow = 6;
inline constexpr long TypeMismatch = 13;
inline constexpr long InternalError = 51;
inline constexpr long FileNotFound = 53;
inline constexpr long PermissionDenied = 70;
inline constexpr long PathNotFound = 76;
inline constexpr long ObjectNotSet = 91; // an object used that was never had
inline constexpr long InvalidFileFormat = 321;
inline constexpr long CannotCreateKey = 1001;
inline constexpr long RegistryNotSaved = 1016;

} // namespace errnum

// Ends a cleaner on its failure path when the registry changes it made could not be stored.
inline void ThrowIfNotStored(long status) {
    if (status != 0)
        throw RunError(errnum::RegistryNotSaved, "The registry could not be saved");
}

} // namespace nimbrel
