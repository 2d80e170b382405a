/*
 * Checks how a start finds out whether it is the first instance, a later one or unable to run,
 * using a local socket with a lock file beside it. Each test uses paths in its own temporary
 * folder, so it does not meet a Voxmere already running. The last test covers choosing a private
 * folder for the socket.
 */
#include "main/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Waiting on the future without serving events would keep the first instance from hearing the
    // second.
    while (second.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(second.get(), SingleInstance::Role::Secondary);
    // The request may already have come in during the loop above. wait() looks only for a further
    // signal, so the count is checked first.
    EXPECT_TRUE(activations.count() == 1 || activations.wait(2000));
}

TEST(SingleInstanceTest, SocketLeftByACrashedInstanceIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voxmere.sock"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover file nobody listens on
    stale.close();

    // A local socket cannot be bound to a name that already exists, so the claim has to clear the
    // leftover away.
    SingleInstance instance(path);
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary);
}

TEST(SingleInstanceTest, ALockHeldByAnotherStartIsAFailureNotASecondMonitor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voxmere.sock"));
    // The name must be the socket path plus .lock, the same file that claim() tries to lock.
    QLockFile other(path + QStringLiteral(".lock"));
    ASSERT_TRUE(other.tryLock(0));

    SingleInstance instance(path);
    instance.setLockTimeout(50);
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Failed);
    EXPECT_TRUE(instance.failureMessage().startsWith(QStringLiteral("声笺输入法未启动：无法获得实例锁")))
        << instance.failureMessage().toStdString();
    EXPECT_FALSE(QFile::exists(path)) << "nothing listens";
}

TEST(SingleInstanceTest, WithoutARuntimeFolderTheSocketGoesInAPrivateFolderOrNowhere)
{
    QTemporaryDir base;
    const QString expected = base.filePath(QStringLiteral("voxmere-%1").arg(::getuid()));

    // Fresh: created for this user alone.
    EXPECT_EQ(SingleInstance::privateFolder(base.path()), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    // The mask strips the file type bits, leaving the permissions: 0700 lets in only the owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(SingleInstance::privateFolder(base.path()), expected) << "ours already: used again";

    // Opened up by someone: refused rather than shared.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
    EXPECT_TRUE(SingleInstance::privateFolder(base.path()).isEmpty());

    // A link planted where the folder belongs: refused, wherever it points.
    QTemporaryDir elsewhere;
    // The folder has to go first, since a link cannot be made over an existing name. The link's
    // target is itself a private folder of this user, so only the link can be the reason for
    // refusal.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), expected));
    EXPECT_TRUE(SingleInstance::privateFolder(base.path()).isEmpty());

    // Braces are needed: with round brackets this line would declare a function. An empty path, as
    // privateFolder() gives on refusal, must end in Failed with a message.
    SingleInstance nowhere{QString()};
    EXPECT_EQ(nowhere.claim(), SingleInstance::Role::Failed);
    EXPECT_FALSE(nowhere.failureMessage().isEmpty());
}

} // namespace
