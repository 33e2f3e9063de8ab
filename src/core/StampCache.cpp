#include "core/StampCache.h"

#include "core/TaskLog.h"

namespace nimbrel {

const std::string& StampCache::Now() {
    const std::int64_t second = m_clock.CurrentSecond();
    if (second != m_second || m_text.empty()) {
        m_text = m_form == Form::Status ? StatusStamp(m_clock, m_locale)
                                        : m_locale.GeneralDate(m_clock.Now());
        // Read again after: a second that ended while the text was made is made anew next time.
        m_second = second == m_clock.CurrentSecond() ? second
                                                     : std::numeric_limits<std::int64_t>::min();
    }
    return m_text;
}

} // namespace nimbrel
