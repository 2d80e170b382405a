#include "UiTestSupport.h"
#include "history/HistoryStore.h"
#include "support/TestEnvironment.h"
#include "ui/HistoryCard.h"
#include "ui/HistoryView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// "播放录音" goes through the desktop's URL handler, which on a generic desktop is xdg-open. A
// stand-in first on PATH records what it was given instead of starting a player.
TEST(HistoryOpenRecording, PlayOpensTheRecordsWavWithTheDesktopsHandler)
{
    VOXMERE_REQUIRE_DESKTOP();
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString received = dir.filePath(QStringLiteral("xdg-open.args"));
    QFile script(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(received).toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    // The handler is chosen from the desktop's name; a generic desktop means xdg-open.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XDG_CURRENT_DESKTOP");

    RecordingDiagnosticLog log;
    HistoryStore store(dir.filePath(QStringLiteral("history")), log);
    const QUuid id = store.addRecording(QByteArray(3200, '\0'), 0.1, QDateTime::currentDateTimeUtc());
    store.complete(id, QStringLiteral("测试"), QStringLiteral("测试"));
    const QString wav = *store.audioURL(store.entries().first());

    HistoryView view(store);
    HistoryCard* card = view.cards().first();
    card->playButton()->click();
    const bool ran = QTest::qWaitFor([&] { return QFile::exists(received); }, 10000);
    qputenv("PATH", path);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    ASSERT_TRUE(ran) << "the xdg-open stand-in was not started";

    QFile arguments(received);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(arguments.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(QUrl(lines.first()).toLocalFile(), wav);
    EXPECT_TRUE(card->noticeLabel()->isHidden());
}

} // namespace
