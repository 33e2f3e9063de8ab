#pragma once

// Outlook's object model in memory: an instance that is running, can be started, or neither; a
// Deleted Items folder that is only a count, so a large one costs nothing; and failures injected
// into any call.

#include "platform/IOutlook.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nimbrel::test {

class FakeOutlook : public IOutlook {
public:
    enum class Call {
        GetRunning,
        Create,
        GetNamespace,
        GetDefaultFolder,
        Items,
        Count,
        Remove,
        Quit
    };

    // As on Linux unless a test says otherwise: none running, and none can be started.
    bool running = false;
    bool installed = false;
    std::int64_t deletedItems = 0;
    // Items Remove answers for without taking them away.
    std::int64_t stuckItems = 0;
    // Runs inside each Remove, once it has done its work, as the window's messages do while a
    // call into Outlook waits.
    std::function<void()> onRemove;

    // The nth call of a kind (counting from 1; 0 for every one) fails with this number.
    void Fail(Call call, long number, int nth = 0) { m_faults.push_back({call, number, nth}); }

    // How often each kind was called, failures included.
    int Calls(Call call) const {
        const auto found = m_calls.find(call);
        return found == m_calls.end() ? 0 : found->second;
    }
    int starts = 0;
    int liveObjects = 0; // handles not yet released
    // Releases and Quit, in order.
    std::vector<std::string> events;

    std::unique_ptr<IOutlookApplication> GetRunning() override {
        Enter(Call::GetRunning);
        if (!running)
            CannotCreate();
        return std::make_unique<ApplicationObject>(*this);
    }
    std::unique_ptr<IOutlookApplication> Create() override {
        Enter(Call::Create);
        if (!installed)
            CannotCreate();
        running = true;
        ++starts;
        return std::make_unique<ApplicationObject>(*this);
    }

private:
    struct Fault {
        Call call;
        long number;
        int nth;
    };

    void Enter(Call call) {
        const int count = ++m_calls[call];
        for (const Fault& fault : m_faults) {
            if (fault.call == call && (fault.nth == 0 || fault.nth == count))
                throw AutomationError(fault.number, "Injected failure");
        }
    }
    [[noreturn]] static void CannotCreate() {
        throw AutomationError(automation::kCannotCreateObject,
                              "ActiveX component can't create object");
    }

    // Counts itself among the live handles and says when it is released.
    struct Handle {
        Handle(FakeOutlook& outlook, const char* name) : outlook(outlook), name(name) {
            ++outlook.liveObjects;
        }
        ~Handle() {
            --outlook.liveObjects;
            outlook.events.push_back(std::string("release ") + name);
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        FakeOutlook& outlook;
        const char* name;
    };

    struct ItemsObject : IOutlookItems, Handle {
        explicit ItemsObject(FakeOutlook& o) : Handle(o, "items") {}
        std::int64_t Count() override {
            outlook.Enter(Call::Count);
            return outlook.deletedItems;
        }
        void Remove(std::int64_t index) override {
            outlook.Enter(Call::Remove);
            if (index < 1 || index > outlook.deletedItems)
                throw AutomationError(automation::ErrorNumber(0x80020009u),
                                      "Array index out of bounds.");
            if (outlook.deletedItems > outlook.stuckItems)
                --outlook.deletedItems;
            if (outlook.onRemove)
                outlook.onRemove();
        }
    };
    struct FolderObject : IOutlookFolder, Handle {
        explicit FolderObject(FakeOutlook& o) : Handle(o, "folder") {}
        std::unique_ptr<IOutlookItems> Items() override {
            outlook.Enter(Call::Items);
            return std::make_unique<ItemsObject>(outlook);
        }
    };
    struct NamespaceObject : IOutlookNamespace, Handle {
        explicit NamespaceObject(FakeOutlook& o) : Handle(o, "namespace") {}
        std::unique_ptr<IOutlookFolder> GetDefaultFolder(int folderType) override {
            outlook.Enter(Call::GetDefaultFolder);
            // Only Deleted Items is kept here.
            if (folderType != olFolderDeletedItems)
                throw AutomationError(automation::ErrorNumber(0x80070057u),
                                      "The parameter is incorrect.");
            return std::make_unique<FolderObject>(outlook);
        }
    };
    struct ApplicationObject : IOutlookApplication, Handle {
        explicit ApplicationObject(FakeOutlook& o) : Handle(o, "application") {}
        std::unique_ptr<IOutlookNamespace> GetNamespace(const std::string& type) override {
            outlook.Enter(Call::GetNamespace);
            if (type != "MAPI")
                throw AutomationError(automation::ErrorNumber(0x80070057u),
                                      "The parameter is incorrect.");
            return std::make_unique<NamespaceObject>(outlook);
        }
        void Quit() override {
            outlook.Enter(Call::Quit);
            outlook.events.push_back("Quit");
            outlook.running = false;
        }
    };

    std::map<Call, int> m_calls;
    std::vector<Fault> m_faults;
};

} // namespace nimbrel::test
