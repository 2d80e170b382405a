#include "app/FileDiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class FileDiagnosticLogTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("voxmere-hotkey.log")); }
};

TEST_F(FileDiagnosticLogTest, WritesTimestampSpaceMessageLines)
{
    FileDiagnosticLog log(path());
    log.write(QStringLiteral("pipeline pressed recording=false processing=false"));
    log.flush();

    const QString text = readFile(path());
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z pipeline pressed recording=false "
                       "processing=false\\n$"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST_F(FileDiagnosticLogTest, KeepsOrderAndUtf8AndAppends)
{
    {
        FileDiagnosticLog log(path());
        log.write(QStringLiteral("first"));
        log.write(QStringLiteral("识别失败：连接超时。"));
        log.write(QStringLiteral("two\nlines"));
    } // destruction drains the queue
    FileDiagnosticLog log(path());
    log.write(QStringLiteral("after restart"));
    log.flush();

    QStringList messages;
    for (const QString& l : readFile(path()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype space = l.indexOf(QLatin1Char(' '));
        messages << (space < 0 ? l : l.mid(space + 1));
    }
    EXPECT_EQ(messages, (QStringList{QStringLiteral("first"), QStringLiteral("识别失败：连接超时。"),
                                     QStringLiteral("two\\nlines"), QStringLiteral("after restart")}));
}

TEST_F(FileDiagnosticLogTest, TextFromOutsideCannotForgeOrHideALine)
{
    FileDiagnosticLog log(path());
    const QString forged = QStringLiteral("recognition failed: x\n2026-12-16T00:00:00.000Z paste posted result=true");
    log.write(forged);
    log.write(QStringLiteral("a\r\tb\x1b[31mc") + QChar(0x202E) + QStringLiteral("d") + QChar(0x85));
    // Invisible characters are shown by their code point, a tag character as one, not as halves.
    log.write(QStringLiteral("x") + QChar(0x200B) + QStringLiteral("y\U000E0041z") + QChar(0xD800) +
              QStringLiteral("你"));
    log.flush();

    const QStringList lines = readFile(path()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral(" recognition failed: x\\n2026-12-16T00:00:00.000Z paste posted result=true")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" a\\r\\tb\\u{1b}[31mc\\u{202e}d\\u{85}"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" x\\u{200b}y\\u{e0041}z\\u{d800}你"))) << lines[2].toStdString();
}

TEST_F(FileDiagnosticLogTest, DeletedFileComesBackWithTheNextLine)
{
    FileDiagnosticLog log(path());
    log.write(QStringLiteral("one"));
    log.flush();
    ASSERT_TRUE(QFile::remove(path()));
    log.write(QStringLiteral("two"));
    log.flush();

    const QStringList lines = readFile(path()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" two")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileDiagnosticLogTest, UnwritablePathLosesLinesSilently)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("voxmere-hotkey.log")));
    FileDiagnosticLog log(path());
    log.write(QStringLiteral("lost"));
    log.flush();
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(FileDiagnosticLogTest, NeverFollowsALinkPlantedAtThePath)
{
    const QString target = m_dir.filePath(QStringLiteral("victim"));
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("precious\n");
    victim.close();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path()).constData()), 0);

    FileDiagnosticLog log(path());
    log.write(QStringLiteral("must not land in the target"));
    log.flush();

    EXPECT_EQ(readFile(target), QStringLiteral("precious\n"));
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
}

// The shared name in a world-writable folder is ours unless another user got there first; then
// that file is left alone and our lines go to a name of our own, where they are really written.
TEST_F(FileDiagnosticLogTest, AnotherUsersFileAtTheSharedNameLeavesUsAPathOfOurOwn)
{
    const QString shared = path();
    EXPECT_EQ(FileDiagnosticLog::pathIn(m_dir.path()), shared) << "no file yet";

    QFile own(shared);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(FileDiagnosticLog::pathIn(m_dir.path()), shared) << "our own file";

    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the file to another user needs root";
    }
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
    const QString ours = m_dir.filePath(QStringLiteral("voxmere-hotkey-0.log"));
    ASSERT_EQ(FileDiagnosticLog::pathIn(m_dir.path()), ours);
    FileDiagnosticLog log(FileDiagnosticLog::pathIn(m_dir.path()));
    log.write(QStringLiteral("kept"));
    log.flush();
    EXPECT_TRUE(readFile(ours).endsWith(QStringLiteral(" kept\n")));
    EXPECT_EQ(readFile(shared), QString());
}

} // namespace
