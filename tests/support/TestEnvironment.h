#pragma once

#include <QString>

namespace TestEnvironment {

// True inside scripts/headless-desktop.sh (X server, sound server, session bus with a keyring).
bool hasHeadlessDesktop();

// The repository's source folder, for fixtures under tests/data.
QString sourceDir();
QString dataPath(const QString& relative);

// A program built next to the tests (e.g. a substitute service from tools/), or "" when absent.
QString builtProgram(const QString& name);

} // namespace TestEnvironment

// Skips the current test with a reason when it runs outside the headless desktop.
#define VOXMERE_REQUIRE_DESKTOP()                                                                                      \
    do {                                                                                                               \
        if (!TestEnvironment::hasHeadlessDesktop()) {                                                                  \
            GTEST_SKIP() << "needs scripts/headless-desktop.sh";                                                       \
        }                                                                                                              \
    } while (false)
