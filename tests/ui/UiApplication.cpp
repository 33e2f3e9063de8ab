#include "UiApplication.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace nimbrel::test {
namespace {

std::unique_ptr<QApplication>& Instance() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { UiApplication(); }
    void TearDown() override { Instance().reset(); }
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);
    return true;
}();

} // namespace

QApplication& UiApplication() {
    auto& app = Instance();
    if (!app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    return *app;
}

bool PumpUntil(const std::function<bool()>& done, int maxRounds) {
    UiApplication();
    QTimer wake;
    int rounds = 0;
    QObject::connect(&wake, &QTimer::timeout, [&rounds] { ++rounds; });
    wake.start(1);
    while (!done() && rounds < maxRounds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace nimbrel::test
