#include "core/RunProgress.h"

#include "core/RunTexts.h"

#include <algorithm>
#include <vector>

namespace nimbrel {

RunProgress RunProgress::OfWipe(std::int64_t bytesGoal) {
    RunProgress progress;
    progress.m_wipe = true;
    progress.m_bytesGoal = bytesGoal < 0 ? -1 : bytesGoal;
    return progress;
}

ProgressFigures RunProgress::Read(const RunState& run) {
    ProgressFigures f;
    if (m_wipe) {
        f.wipe = true;
        f.bytesGoal = m_bytesGoal;
        f.bytesOverwritten = run.bytesOverwritten;
        f.currentItem = run.currentItem;
        f.estimated = m_bytesGoal <= 0;
        // The fill may find more than was free at the start: 99 % until the wipe is over.
        const int percent = m_bytesGoal > 0 ? static_cast<int>(std::min<std::int64_t>(
                                                  run.bytesOverwritten * 100 / m_bytesGoal, 99))
                                            : 0;
        m_percent = std::clamp(std::max(m_percent, percent), 0, 99);
        f.percent = m_percent;
        return f;
    }
    f.step = run.step;
    f.itemsDone = run.filesDeleted + run.registryKeysRemoved;
    f.itemsCounted = m_counted;
    f.bytesOverwritten = run.bytesOverwritten;
    f.currentItem = run.currentItem;
    f.estimated = m_counted < 0 || f.itemsDone > m_counted;

    int percent = 0;
    if (!f.estimated && m_counted > 0)
        percent = static_cast<int>(f.itemsDone * 100 / m_counted);
    else if (!f.estimated)
        percent = 100 * std::max(0, run.step - 1) / kSteps; // nothing counted: the steps tell
    else if (m_counted >= 0)
        percent = 99; // past the count: the end is near, how near no one knows
    else
        percent = 100 * std::max(0, run.step - 1) / kSteps;
    // A whole run is 100 % only once it is over.
    const int ceiling = run.step > 0 || f.estimated ? 99 : 100;
    m_percent = std::clamp(std::max(m_percent, percent), 0, ceiling);
    f.percent = m_percent;
    return f;
}

std::string RunProgress::Text(const ProgressFigures& f, const std::string& decimalSeparator) {
    std::string text;
    if (f.wipe) {
        text = "Wipe Free Space - " + SpaceText(f.bytesOverwritten, decimalSeparator);
        if (f.bytesGoal > 0)
            text += " of " + SpaceText(f.bytesGoal, decimalSeparator);
        return text + " written";
    }
    if (f.step > 0)
        text = "Step " + std::to_string(f.step) + " of " + std::to_string(kSteps) + " - ";
    text += std::to_string(f.itemsDone);
    if (f.itemsCounted < 0)
        text += " items";
    else if (f.itemsDone > f.itemsCounted)
        text += " items (" + std::to_string(f.itemsCounted) + " counted)";
    else
        text += " of " + std::to_string(f.itemsCounted) + " items";
    text += " - " + SpaceText(f.bytesOverwritten, decimalSeparator) + " overwritten";
    return text;
}

std::string RunProgress::ElideMiddle(const std::string& text, std::size_t width) {
    // Where each character starts, a UTF-8 continuation byte never being one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    if (starts.size() <= width)
        return text;
    static const std::string kEllipsis = "\xE2\x80\xA6"; // one character wide
    if (width == 0)
        return {};
    const std::size_t kept = width - 1;
    const std::size_t head = kept - kept / 2; // the start gets the odd one
    const std::size_t tail = kept / 2;
    const std::size_t headEnd = starts[head];
    const std::string end = tail > 0 ? text.substr(starts[starts.size() - tail]) : std::string();
    return text.substr(0, headEnd) + kEllipsis + end;
}

} // namespace nimbrel
