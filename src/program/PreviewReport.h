#pragma once

// What a preview found, put as the window shows it: the items grouped by the step of the run that
// met them (the cleaner the user ticks) and, inside, by kind; each step's share of the figures the
// summary row gives, so that the groups add up to the row the cleaning would write.

#include "core/RunState.h"
#include "core/TaskLog.h"
#include "preview/PreviewLedger.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nimbrel {

// The figures of a summary row: space saved, files deleted, registry keys removed.
struct PreviewFigures {
    std::int64_t bytesFreed = 0;
    std::int64_t filesDeleted = 0;
    std::int64_t registryKeysRemoved = 0;

    PreviewFigures& operator+=(const PreviewFigures& other);
    bool operator==(const PreviewFigures&) const = default;
    bool Zero() const { return *this == PreviewFigures{}; }
};

// Adds up the run's figures step by step: told after each call of a step, it gives that step what
// the figures grew by since the call before. The run's counters only change inside its calls.
class PreviewTally {
public:
    explicit PreviewTally(const RunState& run) : m_run(run) {}
    void CallEnded();
    const std::map<int, PreviewFigures>& ByStep() const { return m_byStep; }

private:
    const RunState& m_run;
    PreviewFigures m_last;
    std::map<int, PreviewFigures> m_byStep;
};

struct PreviewKindGroup {
    PreviewKind kind;
    std::vector<std::size_t> items; // into PreviewReport::items, in the order the run met them
    std::uint64_t bytes = 0;        // the sizes the items carry (files and Trash items)
};

struct PreviewStepGroup {
    int step = 0;                        // 1 to 20; 0 for what was met before the steps
    std::vector<PreviewKindGroup> kinds; // in the order of PreviewKind
    std::size_t itemCount = 0;
    PreviewFigures figures; // the step's share of the summary
};

struct PreviewReport {
    std::vector<PreviewItem> items;       // in the order the run met them
    std::vector<TaskRow> rows;            // the task-log rows the cleaning would write
    std::vector<PreviewStepGroup> groups; // in the run's order; a step with neither items nor
                                          // figures is left out
    PreviewFigures total;                 // the groups' figures added up

    // The last row: the summary ("Finished! Space saved: ...") or the abort; empty for none.
    std::string SummaryRow() const;

    static PreviewReport Make(std::vector<PreviewItem> items, std::vector<TaskRow> rows,
                              const std::map<int, PreviewFigures>& byStep);
};

} // namespace nimbrel
