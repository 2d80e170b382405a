#include "main/SingleInstance.h"

#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

namespace {

TEST(SingleInstanceTest, SecondStartAsksTheFirstToShowItself)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voxmere.sock"));
    SingleInstance first(path);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    // The later start runs elsewhere; the running instance keeps serving its event loop.
    auto second = std::async(std::launch::async, [path] { return SingleInstance(path).claim(); });
    while (second.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(second.get(), SingleInstance::Role::Secondary);
    EXPECT_TRUE(activations.count() == 1 || activations.wait(2000));
}

TEST(SingleInstanceTest, SocketLeftByACrashedInstanceIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voxmere.sock"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover file nobody listens on
    stale.close();

    SingleInstance instance(path);
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary);
}

} // namespace
