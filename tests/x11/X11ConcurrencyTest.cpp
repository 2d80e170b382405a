// Our X clients side by side, as the running program has them: the permission probe on its worker
// thread, the paste-key poster and the window lookup on others, the hotkey source opening and
// closing its XInput2 connection meanwhile. Xlib keeps its extension records process-wide (libXi
// even frees its record when the last display that used XInput2 closes), so any two of these at
// the same moment used to be able to crash the program. Run under AddressSanitizer.
// clang-format off
// GoogleTest and Qt before Xlib: Xlib defines None and Status, names they use.
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include "hotkey/X11KeySource.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/XTestKeystrokePoster.h"
#include "support/fakes/FakeMicrophonePermission.h"
#include "permissions/LinuxPermissionsProbe.h"
#include "permissions/PrivateXServer.h"
#include "support/TestEnvironment.h"
#include "x11/X11Display.h"
#include "x11/X11Extensions.h"
#include <atomic>
#include <functional>
#include <thread>
#include <vector>
// clang-format on

namespace {

constexpr int rounds = 150;

// Runs each body `rounds` times on a thread of its own, all released at once.
void runTogether(const std::vector<std::function<void()>>& bodies)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (const auto& body : bodies) {
        threads.emplace_back([&, body] {
            ready.fetch_add(1);
            while (ready.load() < static_cast<int>(bodies.size())) {
                std::this_thread::yield();
            }
            for (int i = 0; i < rounds; ++i) {
                body();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(X11Concurrency, TheProbePosterWindowLookupAndHotkeySourceShareTheServerWithoutFault)
{
    VOXMERE_REQUIRE_DESKTOP();
    // A server of our own: the poster's Ctrl+V must not reach the shared desktop's windows.
    PrivateXServer server;
    ASSERT_TRUE(server.isRunning());
    const QByteArray previousDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.displayName());

    FakeMicrophonePermission microphone;
    QTemporaryDir noDevices;
    const LinuxPermissionsProbe probe(microphone, server.displayName(), noDevices.path());
    XTestKeystrokePoster poster(server.displayName());
    const X11ActiveWindowClass windows;
    std::atomic<int> probeAnswers{0};
    std::atomic<int> posted{0};
    std::atomic<int> sourcesOpened{0};
    std::atomic<int> rawQueries{0};

    runTogether({
        [&] {
            if (probe.inputMonitoringAllowed() && probe.accessibilityTrusted()) {
                probeAnswers.fetch_add(1);
            }
        },
        [&] {
            if (poster.postPaste(false)) {
                posted.fetch_add(1);
            }
        },
        [&] { windows.activeWindow(); },
        [&] {
            // Opens a connection, asks for raw XInput2 events and closes it: the last XInput2
            // display of the process going away, again and again.
            X11KeySource source;
            if (source.open() && source.listenRaw()) {
                sourcesOpened.fetch_add(1);
            }
            source.close();
        },
        [&] {
            const X11Display display(server.displayName());
            if (X11Extensions::xInput2Opcode(display.get())) {
                rawQueries.fetch_add(1);
            }
        },
    });

    qputenv("DISPLAY", previousDisplay);
    // The server runs with -noreset, so connections are not refused while it resets; an answer may
    // still be "no" now and then, but most rounds must have got through, or the test exercised
    // nothing.
    for (const int answered : {probeAnswers.load(), posted.load(), sourcesOpened.load(), rawQueries.load()}) {
        EXPECT_GT(answered, rounds / 2);
    }
}

} // namespace
