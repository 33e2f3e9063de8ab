#pragma once

// The program's model, made in one place for the window and the headless mode: the context,
// the engine over it, what happens when error.log cannot be written, and what is wrong with the
// machine's own description. Every hook between the context and the engine is given as they are
// made; none is filled in afterwards.

#include "core/Context.h"
#include "program/Engine.h"

#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

class ModelRoot {
public:
    // When error.log cannot be written: first (the headless mode says so on standard error),
    // then a box unless the program was started with arguments, then endProgram.
    struct LogFailure {
        bool startedWithArguments = false;
        std::function<void(Context&, const FileError&)> first = {};
        std::function<void()> endProgram = {};
    };
    // What is wrong with the machine's own description (a damaged machine.ini, folders or
    // variables it names off its drives).
    struct MachineProblems {
        std::string problem;
        std::vector<std::string> pathRefusals;
    };

    ModelRoot(PlatformServices services, LogFailure onLogFailure, MachineProblems problems = {});
    ModelRoot(const ModelRoot&) = delete;
    ModelRoot& operator=(const ModelRoot&) = delete;

    // The machine's problems, into the diagnostic log under "Main".
    void ReportMachine();

    Context ctx;
    Engine engine;

private:
    void LogWriteFailed(const FileError& failure);

    LogFailure m_onLogFailure;
    MachineProblems m_problems;
};

} // namespace nimbrel
