#pragma once

// The headless cleaning's progress: one line on standard error, written over in place (a carriage
// return) at most every kIntervalMs, as wide as the terminal less one column so it never wraps,
// and wiped when the run is over. Rows on standard output never carry any of it; where they share
// the terminal with it, the line is wiped before a row and drawn again after it.

#include "core/RunProgress.h"
#include "core/RunState.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nimbrel {

class ProgressLine {
public:
    static constexpr int kIntervalMs = 200;

    ProgressLine(std::FILE* out, int columns, std::int64_t counted, std::string decimalSeparator);
    // The line of another kind of run (a wipe of free space).
    ProgressLine(std::FILE* out, int columns, RunProgress progress, std::string decimalSeparator);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // From the run's yields: draws the figures when the last drawing is old enough.
    void Tick(const RunState& run);
    // Wipes the line, when one is drawn.
    void Clear();
    // Draws the last line again (after a row that wiped it).
    void Redraw();

    // "42 % Step 9 of 20 - 1234 of 3300 items - 1.5 MB overwritten - /home/…/file.dat", at most
    // columns characters, the current item cut in its middle to fit.
    static std::string Compose(const ProgressFigures& figures, const std::string& decimalSeparator,
                               std::size_t columns);

private:
    void Write(const std::string& text);

    std::FILE* m_out;
    std::size_t m_columns;
    RunProgress m_progress;
    std::string m_decimalSeparator;
    std::string m_text;        // the line last composed
    std::size_t m_drawn = 0;   // characters of it on the screen now
    bool m_ticked = false;
    std::chrono::steady_clock::time_point m_last;
    // When the line was made, just before its run began: the time estimate's rate goes by it.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace nimbrel
