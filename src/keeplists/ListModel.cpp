#include "keeplists/ListModel.h"

#include <algorithm>
#include <stdexcept>

namespace nimbrel {
namespace {

void CheckIndex(int index, int count, const char* what) {
    if (index < 0 || index >= count)
        throw std::out_of_range(std::string("ListModel::") + what + ": index " +
                                std::to_string(index) + " of " + std::to_string(count));
}

} // namespace

const std::vector<std::string> ListModel::Items() const {
    std::vector<std::string> texts;
    texts.reserve(m_items.size());
    for (const Entry& entry : m_items)
        texts.push_back(entry.text);
    return texts;
}

int ListModel::AddItem(const std::string& text) {
    auto place = m_items.end();
    if (m_sorted) {
        // After every item that does not sort after it, so equal items keep their arrival order.
        place = std::upper_bound(m_items.begin(), m_items.end(), text,
                                 [this](const std::string& t, const Entry& entry) {
                                     return m_locale.CompareNoCase(t, entry.text) < 0;
                                 });
    }
    const int index = static_cast<int>(place - m_items.begin());
    m_items.insert(place, Entry{text, false});
    // The current item stays the same item when the new one lands before it.
    if (m_listIndex >= index)
        ++m_listIndex;
    Changed();
    return index;
}

void ListModel::AddItems(const std::vector<std::string>& texts) {
    if (texts.empty())
        return;
    const std::size_t current = m_listIndex < 0 ? m_items.size() + texts.size()
                                                : static_cast<std::size_t>(m_listIndex);
    std::vector<Entry> all = std::move(m_items);
    all.reserve(all.size() + texts.size());
    for (const std::string& text : texts)
        all.push_back(Entry{text, false});
    // The order of arrival among equal items stays, as it does when they come one at a time.
    std::vector<std::size_t> order(all.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (m_sorted) {
        std::vector<std::string> allTexts;
        allTexts.reserve(all.size());
        for (const Entry& entry : all)
            allTexts.push_back(entry.text);
        order = m_locale.OrderNoCase(allTexts);
    }
    m_items.clear();
    m_items.reserve(all.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == current)
            m_listIndex = static_cast<int>(i); // the current item stays the same item
        m_items.push_back(std::move(all[order[i]]));
    }
    Changed();
}

// Removing the current item leaves the focus on the same position (now the next item); when that
// was the last position it moves to the new last item, and an emptied list has none (-1). Any
// other current item is followed to its new index.
void ListModel::RemoveItem(int index) {
    CheckIndex(index, Count(), "RemoveItem");
    m_items.erase(m_items.begin() + index);
    if (index < m_listIndex)
        --m_listIndex;
    else if (index == m_listIndex && m_listIndex >= Count())
        m_listIndex = Count() - 1;
    Changed();
}

void ListModel::Clear() {
    m_items.clear();
    m_listIndex = -1;
    Changed();
}

void ListModel::SetSelected(int index, bool selected) {
    CheckIndex(index, Count(), "SetSelected");
    Entry& entry = m_items[static_cast<std::size_t>(index)];
    if (entry.selected == selected)
        return;
    entry.selected = selected;
    Changed();
}

int ListModel::SelCount() const {
    int count = 0;
    for (const Entry& entry : m_items)
        count += entry.selected ? 1 : 0;
    return count;
}

std::vector<int> ListModel::SelectedIndices() const {
    std::vector<int> indices;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].selected)
            indices.push_back(static_cast<int>(i));
    }
    return indices;
}

// -1 (no current item) or a valid index; the focus is neither an item nor a selection change, so
// listeners are not told.
void ListModel::SetListIndex(int index) {
    if (index != -1)
        CheckIndex(index, Count(), "SetListIndex");
    m_listIndex = index;
}

void ListModel::Refuse(const std::string& file, const std::string& reason) {
    m_refused = true;
    m_refusedFile = file;
    m_refusedReason = reason;
}

void ListModel::ClearRefusal() {
    m_refused = false;
    m_refusedFile.clear();
    m_refusedReason.clear();
}

void ListModel::Changed() const {
    if (onChanged)
        onChanged();
}

} // namespace nimbrel
