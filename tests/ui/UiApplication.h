#pragma once

// Every widget test runs inside one off-screen QApplication, made before the first test and gone
// after the last, so no test can reach a real display.

#include <functional>

class QApplication;

namespace nimbrel::test {

QApplication& UiApplication();

// Handles events until done() holds or a helper timer of its own has fired maxRounds times; true
// when done() holds. Nothing is measured: the helper timer only keeps the wait from blocking.
bool PumpUntil(const std::function<bool()>& done, int maxRounds);

} // namespace nimbrel::test
