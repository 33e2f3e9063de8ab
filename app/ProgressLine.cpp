#include "ProgressLine.h"

#include <algorithm>

namespace nimbrel {
namespace {

std::size_t Characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

ProgressLine::ProgressLine(std::FILE* out, int columns, std::int64_t counted,
                           std::string decimalSeparator)
    : ProgressLine(out, columns, RunProgress(counted), std::move(decimalSeparator)) {}

ProgressLine::ProgressLine(std::FILE* out, int columns, RunProgress progress,
                           std::string decimalSeparator)
    : m_out(out), m_columns(static_cast<std::size_t>(std::max(columns - 1, 20))),
      m_progress(progress), m_decimalSeparator(std::move(decimalSeparator)) {}

std::string ProgressLine::Compose(const ProgressFigures& figures,
                                  const std::string& decimalSeparator, std::size_t columns) {
    std::string text = std::to_string(figures.percent) + " % " +
                       RunProgress::Text(figures, decimalSeparator);
    if (!figures.currentItem.empty()) {
        const std::size_t used = Characters(text) + 3;
        if (used + 8 <= columns)
            text += " - " + RunProgress::ElideMiddle(figures.currentItem, columns - used);
    }
    return RunProgress::ElideMiddle(text, columns);
}

void ProgressLine::Tick(const RunState& run) {
    const auto now = std::chrono::steady_clock::now();
    if (m_ticked && now - m_last < std::chrono::milliseconds(kIntervalMs))
        return;
    m_ticked = true;
    m_last = now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    m_text = Compose(m_progress.Read(run, elapsed.count()), m_decimalSeparator, m_columns);
    Write(m_text);
}

void ProgressLine::Redraw() {
    if (m_drawn == 0 && !m_text.empty())
        Write(m_text);
}

void ProgressLine::Clear() {
    if (m_drawn == 0)
        return;
    std::fprintf(m_out, "\r%s\r", std::string(m_drawn, ' ').c_str());
    std::fflush(m_out);
    m_drawn = 0;
}

void ProgressLine::Write(const std::string& text) {
    // What a longer line before it left on the screen is blanked out.
    const std::size_t length = Characters(text);
    const std::string blanks(m_drawn > length ? m_drawn - length : 0, ' ');
    std::fprintf(m_out, "\r%s%s", text.c_str(), blanks.c_str());
    if (!blanks.empty())
        std::fprintf(m_out, "\r%s", text.c_str());
    std::fflush(m_out);
    m_drawn = length;
}

} // namespace nimbrel
