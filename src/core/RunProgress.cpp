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

ProgressFigures RunProgress::Read(const RunState& run, std::int64_t elapsedMs) {
    ProgressFigures f;
    if (m_wipe) {
        f.wipe = true;
        f.bytesGoal = m_bytesGoal;
        f.bytesOverwritten = run.bytesOverwritten;
        f.currentItem = run.currentItem;
        f.estimated = m_bytesGoal <= 0;
        f.passes = run.wipePasses;
        f.pass = run.wipePass >= 1 && run.wipePass <= run.wipePasses ? run.wipePass : 0;
        f.journal = f.pass == 0 && run.wipePasses > 0 && run.bytesOverwritten > 0;
        // What is left at the rate so far; the journal's rounds after the passes are short
        // beside them and have no rate of their own to go by.
        if (f.pass > 0 && m_bytesGoal > run.bytesOverwritten && run.bytesOverwritten > 0 &&
            elapsedMs >= kEstimateAfterMs) {
            const double left = static_cast<double>(elapsedMs) *
                                static_cast<double>(m_bytesGoal - run.bytesOverwritten) /
                                static_cast<double>(run.bytesOverwritten) / 1000.0;
            f.secondsLeft = static_cast<std::int64_t>(left + 0.999);
        }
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
        text = "Wipe Free Space - ";
        if (f.pass > 0)
            text += "Pass " + std::to_string(f.pass) + " of " + std::to_string(f.passes) + " - ";
        else if (f.journal)
            text += "Journal - ";
        text += SpaceText(f.bytesOverwritten, decimalSeparator);
        if (f.bytesGoal > 0)
            text += " of " + SpaceText(f.bytesGoal, decimalSeparator);
        text += " written";
        if (f.secondsLeft >= 0)
            text += " - " + TimeLeftText(f.secondsLeft);
        return text;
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

std::string RunProgress::TimeLeftText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 1);
    std::string text;
    if (seconds < 60)
        text = std::to_string(seconds) + " s";
    else if (seconds < 3600)
        text = std::to_string(seconds / 60) + " min" +
               (seconds % 60 != 0 ? " " + std::to_string(seconds % 60) + " s" : std::string());
    else
        text = std::to_string(seconds / 3600) + " h" +
               (seconds % 3600 / 60 != 0 ? " " + std::to_string(seconds % 3600 / 60) + " min" : std::string());
    return "about " + text + " left";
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
