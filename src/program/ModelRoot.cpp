#include "program/ModelRoot.h"

#include "core/RunError.h"

namespace nimbrel {

ModelRoot::ModelRoot(PlatformServices services, LogFailure onLogFailure,
                     MachineProblems problems)
    : ctx(services, [this](const FileError& failure) { LogWriteFailed(failure); },
          Context::Hooks{.savePluginSettings = [this] { engine.pluginList.SavePluginSettings(); },
                         .withdrawLogoffScript =
                             [this] { engine.indexDat.WithdrawLogoffScript(); }}),
      engine(ctx), m_onLogFailure(std::move(onLogFailure)), m_problems(std::move(problems)) {}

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
