#pragma once

// How far a cleaning run has gone, for whoever shows it (the window's bar and line, the headless
// progress line): read from the run's own state against the items a preview counted as the run
// started. An item is what the summary counts, a file deleted or a registry key removed, so the
// count and the run's figures are of one thing.
//
// Without a count, or when the run finds more than was counted (the machine changed in between),
// the figures are an estimate that grows: the percentage then follows the steps, never goes back
// and never reaches 100 % before the run is over.

#include "core/RunState.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbrel {

struct ProgressFigures {
    int step = 0; // the step going on, 1 to kSteps; 0 outside a run
    std::int64_t itemsDone = 0;
    std::int64_t itemsCounted = -1; // what the preview counted; negative when there is no count
    bool estimated = false;         // no count, or more done than counted
    std::int64_t bytesOverwritten = 0;
    std::string currentItem;
    int percent = 0; // 0 to 100
    // Set for a wipe of free space, which counts no items: the bytes its passes will write
    // (negative when they are not known); the figures then speak of bytes only.
    bool wipe = false;
    std::int64_t bytesGoal = -1;
    int pass = 0;   // the wipe's pass going on, 1 to passes; 0 outside its passes
    int passes = 0;
    bool journal = false; // past its passes: its rounds over the journal
    // The time left, about, from the rate so far: the bytes still to write at the rate the
    // written ones took; negative where there is none to give (too early, nothing written yet,
    // the goal not known or reached).
    std::int64_t secondsLeft = -1;
};

class RunProgress {
public:
    static constexpr int kSteps = 20;
    static constexpr std::int64_t kNotCounted = -1;

    // counted: the items a preview counted as the run started, or kNotCounted.
    explicit RunProgress(std::int64_t counted = kNotCounted) : m_counted(counted) {}
    // The progress of a wipe of free space that will write bytesGoal bytes in all (its free
    // space found at the start times its passes), or an unknown amount when negative.
    static RunProgress OfWipe(std::int64_t bytesGoal);

    // The figures now, elapsedMs after the run began (negative where the time is not known).
    // Never lower than the last read: the percentage does not go back.
    ProgressFigures Read(const RunState& run, std::int64_t elapsedMs = -1);
    // No estimate before this much of the run: a rate from a shorter time says little.
    static constexpr std::int64_t kEstimateAfterMs = 2000;

    // "Step 9 of 20 - 1234 of 3300 items - 120.5 MB overwritten", the items as "1234 items" with
    // no count and "3412 items (3300 counted)" past it; no current item. A wipe's: "Wipe Free
    // Space - Pass 2 of 7 - 120.5 MB of 2.0 GB written - about 3 min 20 s left", "120.5 MB
    // written" where the whole is not known, "Journal" in place of the pass after the passes,
    // no time where there is no estimate.
    static std::string Text(const ProgressFigures& figures, const std::string& decimalSeparator);
    // "about 45 s left", "about 3 min 20 s left", "about 2 h 5 min left".
    static std::string TimeLeftText(std::int64_t seconds);

    // text cut in its middle to at most width characters (UTF-8 sequences kept whole), an
    // ellipsis in place of what is left out, so a path keeps its start and its file name.
    static std::string ElideMiddle(const std::string& text, std::size_t width);

private:
    std::int64_t m_counted;
    int m_percent = 0;
    bool m_wipe = false;
    std::int64_t m_bytesGoal = -1;
};

} // namespace nimbrel
