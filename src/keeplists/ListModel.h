#pragma once

// A list box's items as data: the user's file and folder lists and the keep lists. The window
// shows it; the engine reads, adds and removes by index like the list box it stands for.

#include "platform/ILocale.h"

#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

class ListModel {
public:
    // sorted: items take their place in case-insensitive alphabetical order as they are added
    // (the locale's order), as a sorted list box keeps them.
    ListModel(const ILocale& locale, bool sorted) : m_locale(locale), m_sorted(sorted) {}

    int Count() const { return static_cast<int>(m_items.size()); }
    const std::string& Item(int index) const {
        return m_items.at(static_cast<std::size_t>(index)).text;
    }
    const std::vector<std::string> Items() const;

    // Adds one item (at its sorted place, or at the end) and returns its index.
    int AddItem(const std::string& text);
    // Adds many, as AddItem one after another would, but sorted once: a list loaded from a file
    // of many thousand items takes n log n comparisons, not n squared. Told once.
    void AddItems(const std::vector<std::string>& texts);
    void RemoveItem(int index);
    void Clear();

    bool Selected(int index) const { return m_items.at(static_cast<std::size_t>(index)).selected; }
    void SetSelected(int index, bool selected);
    int SelCount() const;
    std::vector<int> SelectedIndices() const; // ascending

    // The list's current item (the one with the focus), -1 for none.
    int ListIndex() const { return m_listIndex; }
    void SetListIndex(int index);

    // A list whose file could not be trusted (unreadable, not text, not in the list format): it
    // holds nothing from that file, is never saved over it, and nothing is erased because of it.
    // Set and cleared by LoadL; clearing the items leaves it as it is.
    bool Refused() const { return m_refused; }
    const std::string& RefusedFile() const { return m_refusedFile; }
    // Why, as it follows the file's name: "is not a text file".
    const std::string& RefusedReason() const { return m_refusedReason; }
    void Refuse(const std::string& file, const std::string& reason);
    void ClearRefusal();

    // Told after every change of items or selection.
    std::function<void()> onChanged;

private:
    struct Entry {
        std::string text;
        bool selected = false;
    };
    void Changed() const;

    const ILocale& m_locale;
    bool m_sorted;
    std::vector<Entry> m_items;
    int m_listIndex = -1;
    bool m_refused = false;
    std::string m_refusedFile;
    std::string m_refusedReason;
};

} // namespace nimbrel
