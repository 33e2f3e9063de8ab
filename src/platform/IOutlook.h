#pragma once

// Outlook's automation object model ("Outlook.Application"), as far as the mail cleaner walks it:
// application, MAPI namespace, a default folder, its items. Each object is released when its
// handle goes; objects may be released in any order. A call that fails throws AutomationError;
// a call that succeeds never answers a null object.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace nimbrel {

namespace automation {
// "ActiveX component can't create object": no instance can be reached or started.
inline constexpr long kCannotCreateObject = 429;
// An HRESULT as a script's error object holds it: a negative 32-bit number.
constexpr long ErrorNumber(std::uint32_t hresult) {
    return static_cast<std::int32_t>(hresult);
}
} // namespace automation

// Outlook's default-folder numbers (OlDefaultFolders).
inline constexpr int olFolderDeletedItems = 3;

// A failed automation call: its error number (as a script's error object holds it) and
// description.
class AutomationError : public std::runtime_error {
public:
    AutomationError(long number, const std::string& description)
        : std::runtime_error(description), number(number), description(description) {}
    long number;
    std::string description;
};

class IOutlookItems {
public:
    virtual ~IOutlookItems() = default;
    virtual std::int64_t Count() = 0;
    // Removes the item at a 1-based index for good (not to Deleted Items).
    virtual void Remove(std::int64_t index) = 0;
};

class IOutlookFolder {
public:
    virtual ~IOutlookFolder() = default;
    virtual std::unique_ptr<IOutlookItems> Items() = 0;
};

class IOutlookNamespace {
public:
    virtual ~IOutlookNamespace() = default;
    virtual std::unique_ptr<IOutlookFolder> GetDefaultFolder(int folderType) = 0;
};

class IOutlookApplication {
public:
    virtual ~IOutlookApplication() = default;
    virtual std::unique_ptr<IOutlookNamespace> GetNamespace(const std::string& type) = 0;
    // Ends Outlook; the handle is released afterwards as usual.
    virtual void Quit() = 0;
};

// Reaches Outlook. While a call into Outlook waits, the window's messages are let through, so the
// run's abort flag can change during any of these calls.
class IOutlook {
public:
    virtual ~IOutlook() = default;
    // The instance already running (GetObject); kCannotCreateObject when there is none.
    virtual std::unique_ptr<IOutlookApplication> GetRunning() = 0;
    // A new instance (CreateObject); kCannotCreateObject when Outlook cannot be started.
    virtual std::unique_ptr<IOutlookApplication> Create() = 0;
};

} // namespace nimbrel
