#include "program/PreviewReport.h"

#include <algorithm>

namespace nimbrel {

PreviewFigures& PreviewFigures::operator+=(const PreviewFigures& other) {
    bytesFreed += other.bytesFreed;
    filesDeleted += other.filesDeleted;
    registryKeysRemoved += other.registryKeysRemoved;
    return *this;
}

void PreviewTally::CallEnded() {
    const PreviewFigures now{m_run.bytesFreed, m_run.filesDeleted, m_run.registryKeysRemoved};
    PreviewFigures& step = m_byStep[m_run.step];
    step.bytesFreed += now.bytesFreed - m_last.bytesFreed;
    step.filesDeleted += now.filesDeleted - m_last.filesDeleted;
    step.registryKeysRemoved += now.registryKeysRemoved - m_last.registryKeysRemoved;
    m_last = now;
}

std::string PreviewReport::SummaryRow() const {
    return rows.empty() ? std::string() : rows.back().task;
}

PreviewReport PreviewReport::Make(std::vector<PreviewItem> items, std::vector<TaskRow> rows,
                                  const std::map<int, PreviewFigures>& byStep) {
    PreviewReport report;
    report.items = std::move(items);
    report.rows = std::move(rows);

    std::map<int, PreviewStepGroup> steps;
    for (const auto& [step, figures] : byStep) {
        if (!figures.Zero()) {
            steps[step].step = step;
            steps[step].figures = figures;
        }
    }
    for (std::size_t i = 0; i < report.items.size(); ++i) {
        const PreviewItem& item = report.items[i];
        PreviewStepGroup& group = steps[item.place.step];
        group.step = item.place.step;
        ++group.itemCount;
        auto kind = std::find_if(group.kinds.begin(), group.kinds.end(),
                                 [&](const PreviewKindGroup& k) { return k.kind == item.kind; });
        if (kind == group.kinds.end()) {
            group.kinds.push_back(PreviewKindGroup{item.kind, {}, 0});
            kind = group.kinds.end() - 1;
        }
        kind->items.push_back(i);
        kind->bytes += item.size.value_or(0);
    }
    for (auto& [step, group] : steps) {
        std::stable_sort(group.kinds.begin(), group.kinds.end(),
                         [](const PreviewKindGroup& a, const PreviewKindGroup& b) {
                             return static_cast<int>(a.kind) < static_cast<int>(b.kind);
                         });
        report.total += group.figures;
        report.groups.push_back(std::move(group));
    }
    return report;
}

} // namespace nimbrel
