#include "preview/PreviewClipboard.h"

namespace nimbrel {

PreviewClipboard::PreviewClipboard(IClipboard& base, PreviewLedger& ledger)
    : m_base(base), m_ledger(ledger) {}

bool PreviewClipboard::Open() {
    m_open = m_base.Open();
    if (m_open)
        m_base.Close();
    return m_open;
}

bool PreviewClipboard::Empty() {
    if (!m_open)
        return false;
    if (!m_listed)
        m_ledger.Add(PreviewKind::Clipboard, "clipboard");
    m_listed = true;
    return true;
}

void PreviewClipboard::Close() {
    m_open = false;
}

} // namespace nimbrel
