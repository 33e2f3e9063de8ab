#include "program/ModelRoot.h"

#include "core/RunError.h"
#include "program/Program.h"

#include <stdexcept>

namespace nimbrel {

ModelRoot::ModelRoot(PlatformServices services, LogFailure onLogFailure,
                     MachineProblems problems)
    : ctx(services, [this](const FileError& failure) { LogWriteFailed(failure); },
          Context::Hooks{.savePluginSettings = [this] { engine.pluginList.SavePluginSettings(); },
                         .withdrawLogoffScript =
                             [this] { engine.indexDat.WithdrawLogoffScript(); }}),
      engine(ctx), m_onLogFailure(std::move(onLogFailure)), m_problems(std::move(problems)) {}

ModelRoot::~ModelRoot() = default;

Program& ModelRoot::MakeProgram(IMainWindowView& view, IInstanceLock& instance,
                                DesktopServices desktop) {
    if (m_programMade)
        throw std::logic_error("the model root's program is made once");
    m_programMade = true;
    m_program.reset(new Program(*this, view, instance, desktop));
    return *m_program;
}

void ModelRoot::DropProgram() {
    m_program.reset();
}

Program& ModelRoot::program() {
    if (!m_program)
        throw std::logic_error("the model root has no program");
    return *m_program;
}

const Program& ModelRoot::program() const {
    if (!m_program)
        throw std::logic_error("the model root has no program");
    return *m_program;
}

void ModelRoot::LogWriteFailed(const FileError& failure) {
    if (m_onLogFailure.first)
        m_onLogFailure.first(ctx, failure);
    LogWriteFailurePolicy(m_onLogFailure.startedWithArguments, ctx.platform.messages,
                          ctx.runControls, [this] {
                              if (m_onLogFailure.endProgram)
                                  m_onLogFailure.endProgram();
                          })(failure);
}

void ModelRoot::ReportMachine() {
    ctx.log.SetProcedure("Main");
    if (!m_problems.problem.empty())
        ctx.log.Write(errnum::InvalidFileFormat, m_problems.problem, 0);
    for (const std::string& line : m_problems.pathRefusals)
        ctx.log.Write(errnum::PathNotFound, line, 0);
}

} // namespace nimbrel
