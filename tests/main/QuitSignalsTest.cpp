/*
 * Checks that SIGTERM, SIGHUP and SIGINT arrive as a Qt signal from the event loop instead of
 * ending the process.
 */
#include "main/QuitSignals.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(QuitSignalsTest, TerminationSignalsBecomeAQuitRequestInTheEventLoop)
{
    QuitSignals quitSignals;
    ASSERT_TRUE(quitSignals.isInstalled());
    QSignalSpy requests(&quitSignals, &QuitSignals::quitRequested);

    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        requests.clear();
        ASSERT_EQ(std::raise(signalNumber), 0); // the process survives: only a byte is written
        // std::raise returns only after the handler has run, so an emission from inside it would
        // already be counted.
        EXPECT_EQ(requests.count(), 0) << "nothing happens inside the handler";
        ASSERT_TRUE(requests.wait(5000));
        EXPECT_EQ(requests.takeFirst().at(0).toInt(), signalNumber);
    }
}

} // namespace
