/*
 * Checks when the status line is cleared: a note goes once its lifetime is over, while an alert
 * stays until a new action starts. The cases set a status on AppConfig, let the event loop run so
 * that the clock can fire, and read the status back.
 */
#include "config/StatusExpiry.h"

#include "config/AppConfig.h"
#include "support/fakes/RecordingSecretStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class StatusExpiryTest : public ::testing::Test {
protected:
    // The order matters: config uses settings and secrets, and expiry uses config, so each is
    // built after what it needs and destroyed before it.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat};
    RecordingSecretStore secrets;
    AppConfig config{settings, secrets};
    StatusExpiry expiry{config};
};

TEST_F(StatusExpiryTest, ANoteGoesAfterItsTimeAnAlertStays)
{
    expiry.setNoteLifetime(20ms);
    config.setStatus(StatusLine::info(QStringLiteral("已保存。按住右侧 Alt 键开始录音。")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return config.status().text.isEmpty(); }, 5000));

    config.setStatus(StatusLine::alert(QStringLiteral("请填写 API Key 并保存。")));
    QTest::qWait(100);
    EXPECT_EQ(config.status(), StatusLine::alert(QStringLiteral("请填写 API Key 并保存。")));
}

TEST_F(StatusExpiryTest, AnAlertAfterANoteIsNotClearedByTheNotesClock)
{
    expiry.setNoteLifetime(20ms);
    config.setStatus(StatusLine::info(QStringLiteral("一条说明")));
    config.setStatus(StatusLine::alert(QStringLiteral("轻度整理失败，已使用原始识别文字：超时")));
    // Five times the note's lifetime, enough for its clock to run out.
    QTest::qWait(100);
    EXPECT_EQ(config.status().severity, StatusLine::Severity::Alert);
    EXPECT_FALSE(config.status().text.isEmpty());
}

TEST_F(StatusExpiryTest, ANewActionClearsWhateverTheLineSaid)
{
    config.setStatus(StatusLine::alert(QStringLiteral("轻度整理失败，已使用原始识别文字：超时")));
    expiry.newActionStarted();
    EXPECT_EQ(config.status(), StatusLine{});
}

} // namespace
