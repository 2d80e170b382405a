/*
 * Checks how AppConfig loads and stores the choice for other audio during a recording. One test
 * first runs a table of raw stored values through loading, then changes the choice on the same
 * file and reads the result back with a separate QSettings. The default, Pause, is represented by
 * the absence of the key.
 */
#include "config/AppConfig.h"
#include "config/SettingsFile.h"
#include "support/fakes/RecordingSecretStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString key = QStringLiteral("otherAudioWhileRecording");

TEST(OtherAudioSettingTest, ReadsTheStoredChoiceAndKeepsTheDefaultOutOfTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("voxmere/settings.conf"));
    RecordingSecretStore secrets;
    struct Case {
        QVariant stored; // invalid: absent
        OtherAudioMode loaded;
    };
    const Case cases[] = {
        {QVariant(), OtherAudioMode::Pause},
        {QStringLiteral("lower"), OtherAudioMode::Lower},
        {QStringLiteral("leave"), OtherAudioMode::Leave},
        {QStringLiteral("pause"), OtherAudioMode::Pause},
        // Written by hand or by a newer version: the default, not a failure.
        {QStringLiteral("LOWER"), OtherAudioMode::Pause},
        {QStringLiteral("mute"), OtherAudioMode::Pause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        {
            // The inner block destroys this object, which writes the file, before SettingsFile
            // opens it.
            QSettings raw(path, QSettings::IniFormat);
            raw.clear();
            if (c.stored.isValid()) {
                raw.setValue(key, c.stored);
            }
        }
        auto settings = SettingsFile::open(path);
        AppConfig config(*settings, secrets);
        EXPECT_EQ(config.otherAudio(), c.loaded);
    }

    // The last row left "mute" in the file, which loads as Pause, so setting Lower is a real
    // change.
    auto settings = SettingsFile::open(path);
    AppConfig config(*settings, secrets);
    config.setApiKey(QStringLiteral("speech-key"));
    QSignalSpy changed(&config, &AppConfig::otherAudioChanged);
    config.setOtherAudio(OtherAudioMode::Lower);
    // Setting the same value again must not emit a second signal.
    config.setOtherAudio(OtherAudioMode::Lower);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_FALSE(config.save().has_value());
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(key).toString(), QStringLiteral("lower"));
    // Back to the default: the key goes, as for a file from before the setting existed.
    config.setOtherAudio(OtherAudioMode::Pause);
    ASSERT_FALSE(config.save().has_value());
    // Checks for the key itself, since a stored "pause" would load the same way and go unnoticed.
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains(key));
}

} // namespace
