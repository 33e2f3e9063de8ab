#include "traces/OutlookMail.h"

namespace nimbrel {
namespace {

constexpr const char* kTask = "Mail History(MS Outlook) ";
constexpr const char* kClearedTask = "Mail History(MS Outlook) Cleared";
// The failure row has always named Outlook without "MS".
constexpr const char* kFailedTask = "Mail History(Outlook) ";

// Runs one statement, passing over the error Outlook raises that the cleaner ignores; any other
// error goes on to the procedure's handler.
template <class Statement> void PassOver(Statement&& statement) {
    try {
        statement();
    } catch (const AutomationError& error) {
        if (error.number != OutlookMail::kPassedOver)
            throw;
    }
}

// An object whose getting was passed over is missing: using it is an error of its own.
template <class Object> Object& Use(const std::unique_ptr<Object>& object) {
    if (!object)
        throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    return *object;
}

// An automation error is logged with Outlook's number; anything else as the log takes it.
void LogFailure(DiagnosticLog& log, const std::exception& error) {
    if (const auto* automation = dynamic_cast<const AutomationError*>(&error))
        log.Write(automation->number, automation->description, 0);
    else
        log.Failure(error);
}

} // namespace

std::unique_ptr<IOutlookApplication> OutlookMail::Reach(bool& startedByUs) {
    try {
        return m_s.outlook.GetRunning();
    } catch (const AutomationError& error) {
        // Only "none running" is a reason to start one; anything else means none can be had.
        if (error.number != automation::kCannotCreateObject)
            return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    try {
        std::unique_ptr<IOutlookApplication> started = m_s.outlook.Create();
        startedByUs = started != nullptr;
        return started;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool OutlookMail::ClearEmailHistory() {
    m_s.log.SetProcedure("ClearEmailHistory");
    m_s.log.Trace("Started ClearEmailHistory");
    if (m_s.run.abort)
        return false;

    bool startedByUs = false;
    std::unique_ptr<IOutlookApplication> outlook = Reach(startedByUs);
    std::unique_ptr<IOutlookNamespace> mapi;
    std::unique_ptr<IOutlookFolder> deletedItems;
    std::unique_ptr<IOutlookItems> items;
    if (!outlook) {
        m_s.taskLog.AddLogRow(kTask, "Not installed");
    } else {
        try {
            PassOver([&] { mapi = outlook->GetNamespace("MAPI"); });
            PassOver([&] { deletedItems = Use(mapi).GetDefaultFolder(olFolderDeletedItems); });
            PassOver([&] { items = Use(deletedItems).Items(); });
            // 64-bit, so a folder of more than 32,767 mails is emptied too. A count passed over
            // is unknown, not nought: nothing is removed, and the recount below decides the row.
            std::int64_t count = -1;
            PassOver([&] { count = Use(items).Count(); });
            // Always the first item: each removal moves the rest up. Stop can only be pressed
            // while a call waits on Outlook, which lets the window's messages through, so the
            // loop needs no Yield of its own.
            for (std::int64_t turn = 0; turn < count; ++turn) {
                PassOver([&] { Use(items).Remove(1); });
                if (m_s.run.abort)
                    break;
            }
            if (m_s.run.abort) {
                m_s.taskLog.AddLogRow(kTask, "**Aborted** ");
            } else if (count == 0) {
                m_s.taskLog.AddLogRow(kClearedTask, "No Deleted mails");
            } else {
                // A recount that is passed over proves nothing: the folder is not called empty.
                std::int64_t left = -1;
                PassOver([&] { left = Use(items).Count(); });
                if (left == 0)
                    m_s.taskLog.AddLogRow(kClearedTask, StatusStamp(m_s.clock, m_s.locale));
                else
                    m_s.taskLog.AddLogRow(kTask, "Terminated");
            }
        } catch (const std::exception& error) {
            LogFailure(m_s.log, error);
            m_s.taskLog.AddLogRow(kFailedTask, "Terminated");
        }
    }

    // Whatever happened above: the objects go, innermost first, and an Outlook started here is
    // ended again; if it will not end, nothing more can be done about it here.
    items.reset();
    deletedItems.reset();
    mapi.reset();
    if (startedByUs) {
        try {
            outlook->Quit();
        } catch (const std::exception&) {
        }
    }
    outlook.reset();
    return true;
}

} // namespace nimbrel
