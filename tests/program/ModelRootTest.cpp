// The model root: the hooks between context and engine given as they are made, the log's
// failure policy, and the machine's problems logged.

#include "core/RunError.h"
#include "fakes/FakePlatform.h"
#include "program/ModelRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

// Gathers the failure hooks' calls into one list, so a test can check their order as well as their
// content. The hooks hold a pointer to this world, so it has to outlive the ModelRoot they are
// given to; the tests declare it first for that reason.
struct RootWorld : FakePlatform {
    std::vector<std::string> calls;
    ModelRoot::LogFailure Failure(bool startedWithArguments) {
        return ModelRoot::LogFailure{
            .startedWithArguments = startedWithArguments,
            .first =
                [this](Context& context, const FileError& failure) {
                    // The entry joins the log's path and the failure's description, which shows
                    // that the hook was handed a usable context and the error itself.
                    calls.push_back("first " + context.log.Path() + " " + failure.description);
                },
            .endProgram = [this] { calls.push_back("end"); }};
    }
};

TEST(ModelRoot, ClearingTheIndexDatBoxWithdrawsTheLogoffScriptThroughItsEngine) {
    RootWorld w;
    const std::string script = w.machine.programFolder + "/xp.cmd";
    w.files.Put(script, "@echo off\r\n");
    ModelRoot model(w.Services(), w.Failure(true));
    model.ctx.LoadOptions();
    // Only the panel is touched here. The script can go only if the context's hook reaches the
    // engine.
    model.ctx.panel.DeselectAllCleaners();
    EXPECT_FALSE(w.files.Has(script)) << "the index.dat cleaner's logoff script is withdrawn";
}

TEST(ModelRoot, SavingTheSettingsSavesThePluginTicksThroughItsEngine) {
    RootWorld w;
    const std::string plugin = w.machine.programFolder + "/plugins/Test.plg";
    w.files.Put(plugin, "[Info]\r\nName=Test\r\n");
    ModelRoot model(w.Services(), w.Failure(true));
    model.engine.pluginList.LoadPlugins();
    // An assertion that stops the test, since index 0 is used next and has to exist.
    ASSERT_EQ(model.engine.pluginList.Items().size(), 1u);
    model.engine.pluginList.SetTicked(0, true);
    // The tick lives in the engine while the save is asked of the context. A ticked plugin is
    // stored as "0" in its own file, under the section Info.
    model.ctx.SaveAllSettings();
    // Without the hook the tick is never written.
    EXPECT_EQ(w.profile.values[plugin + "|Info|Selected"], "0");
}

TEST(ModelRoot, ALogThatCannotBeWrittenSaysSoFirstThenBoxesOnlyWithoutArgumentsThenEnds) {
    for (const bool withArguments : {false, true}) {
        RootWorld w;
        ModelRoot model(w.Services(), w.Failure(withArguments));
        // Raised before the failure, so that the pointer found restored below is the work of the
        // failure's handling.
        model.ctx.runControls.busyPointer = true;
        // Set after the model is made, so the trace below is the write that fails.
        w.files.failWrites = true;
        model.ctx.log.Trace("--------------------Started Loading--------------------");
        const std::string log = w.machine.programFolder + "/error.log";
        // The whole list is compared: one failed record calls each hook once, "first" before
        // "end".
        EXPECT_EQ(w.calls, (std::vector<std::string>{"first " + log + " Permission denied", "end"}))
            << withArguments;
        EXPECT_FALSE(model.ctx.runControls.busyPointer) << "the default pointer is restored";
        if (withArguments) {
            EXPECT_TRUE(w.messages.shown.empty());
        } else {
            ASSERT_EQ(w.messages.shown.size(), 1u);
            EXPECT_EQ(w.messages.shown[0].text, "70 Permission denied");
        }
    }
}

TEST(ModelRoot, TheMachinesProblemsAreLoggedUnderMain) {
    RootWorld w;
    ModelRoot model(w.Services(), w.Failure(true),
                    ModelRoot::MachineProblems{.problem = "machine.ini is damaged",
                                               .pathRefusals = {"Temp climbs out of drive C:"}});
    // Another procedure is named first, so "in Main" in the records below shows that ReportMachine
    // sets the name itself.
    model.ctx.log.SetProcedure("Elsewhere");
    model.ReportMachine();
    const std::string log = w.files.Text(w.machine.programFolder + "/error.log");
    EXPECT_NE(log.find("Error: " + std::to_string(errnum::InvalidFileFormat) +
                       " - machine.ini is damaged occured in Main\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Error: " + std::to_string(errnum::PathNotFound) +
                       " - Temp climbs out of drive C: occured in Main\r\n"),
              std::string::npos)
        << log;
}

TEST(ModelRoot, AHealthyMachineLogsNothing) {
    RootWorld w;
    ModelRoot model(w.Services(), w.Failure(true));
    // With no problems passed to the constructor, the report must not leave even an empty record.
    model.ReportMachine();
    EXPECT_EQ(w.files.Text(w.machine.programFolder + "/error.log"), "");
}

} // namespace
} // namespace nimbrel::test
