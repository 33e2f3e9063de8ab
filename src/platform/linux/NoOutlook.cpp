/*
 * Reaching a running Outlook and starting one end in the same thrown AutomationError, so callers
 * never get a pointer back.
 */
#include "platform/linux/NoOutlook.h"

namespace nimbrel {
namespace {

[[noreturn]] void CannotCreate() {
    throw AutomationError(automation::kCannotCreateObject, "ActiveX component can't create object");
}

} // namespace

std::unique_ptr<IOutlookApplication> NoOutlook::GetRunning() {
    CannotCreate();
}

std::unique_ptr<IOutlookApplication> NoOutlook::Create() {
    CannotCreate();
}

} // namespace nimbrel
