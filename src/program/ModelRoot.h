#pragma once

// The program's model, made in one place for the window and the headless mode: the context,
// the engine over it, what happens when error.log cannot be written, what is wrong with the
// machine's own description, and, once a window is there to drive it, the program the window
// runs. Every hook between the context and the engine is given as they are made; none is filled
// in afterwards.

#include "automation/Automation.h"
#include "core/Context.h"
#include "platform/IInstanceLock.h"
#include "program/Engine.h"
#include "program/IMainWindowView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class Program;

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
    ~ModelRoot();
    ModelRoot(const ModelRoot&) = delete;
    ModelRoot& operator=(const ModelRoot&) = delete;

    // The machine's problems, into the diagnostic log under "Main".
    void ReportMachine();

    // The program the window drives, over this model with the window as its view: made once, by
    // the window as it is built (a second call throws std::logic_error). The headless mode never
    // makes one.
    Program& MakeProgram(IMainWindowView& view, IInstanceLock& instance, DesktopServices desktop);
    // The program refers to its view: the view drops it before it goes, so that it never calls a
    // destroyed window. Nothing is made again afterwards.
    void DropProgram();
    bool HasProgram() const { return m_program != nullptr; }
    // The program made; std::logic_error when there is none.
    Program& program();
    const Program& program() const;

    Context ctx;
    Engine engine;

private:
    void LogWriteFailed(const FileError& failure);

    LogFailure m_onLogFailure;
    MachineProblems m_problems;
    // Last: it refers to the context and the engine, which must outlive it.
    std::unique_ptr<Program> m_program;
    bool m_programMade = false;
};

} // namespace nimbrel
