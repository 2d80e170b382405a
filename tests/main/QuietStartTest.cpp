/*
 * Checks the two halves of a quiet start: finding the background flag among the arguments, and
 * learning whether an instance already runs without making it show its window.
 */
#include "main/QuietStart.h"

#include "main/SingleInstance.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

namespace {

TEST(QuietStartTest, TheFlagCountsAnywhereAfterTheProgramPath)
{
    const char* plain[] = {"voxmere"};
    const char* flagged[] = {"voxmere", "--other", "--background"};
    // The first argument is the program path and does not count, even when it reads like the flag.
    // The next case shows that the whole argument must match, not just its beginning.
    const char* programNamedLikeTheFlag[] = {"--background"};
    const char* lookalike[] = {"voxmere", "--background=1"};
    EXPECT_FALSE(QuietStart::requested(1, plain));
    EXPECT_TRUE(QuietStart::requested(3, flagged));
    EXPECT_FALSE(QuietStart::requested(1, programNamedLikeTheFlag));
    EXPECT_FALSE(QuietStart::requested(2, lookalike));
}

// A second quiet start finds the running Voxmere and leaves it be: no window pops up.
TEST(QuietStartTest, FindsTheRunningInstanceWithoutAskingItToShowItself)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voxmere.sock"));
    EXPECT_FALSE(QuietStart::instanceRunning(path, 200));

    SingleInstance running(path);
    ASSERT_EQ(running.claim(), SingleInstance::Role::Primary);
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    // The probe runs on another thread because the running instance lives on this one, which has
    // to keep processing events meanwhile.
    auto probe = std::async(std::launch::async, [path] { return QuietStart::instanceRunning(path); });
    while (probe.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(probe.get());
    QTest::qWait(100); // anything the probe might have said has arrived by now
    EXPECT_EQ(activations.count(), 0);
}

} // namespace
