/*
 * Checks that the dialect that worked for an endpoint and resource ID is stored in the settings
 * and found again. RememberedDialects works on a QSettings it is given, so a case can act out a
 * restart by opening the same path twice, and can inspect or damage the stored text under
 * settingsKey directly. The entries share that one value, and maxEntries bounds their number.
 */
#include "config/RememberedDialects.h"

#include "config/SettingsFile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString endpoint = QStringLiteral("wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async");
const QString duration = QStringLiteral("volc.seedasr.sauc.duration");
const QString concurrent = QStringLiteral("volc.seedasr.sauc.concurrent");

class RememberedDialectsTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

    QTemporaryDir m_dir;
};

TEST_F(RememberedDialectsTest, WhatCompletedIsRecalledPerEndpointAndResourceAfterARestart)
{
    {
        // The scope ends both objects before the file is opened again, so the second memory
        // depends on what the settings kept.
        auto settings = SettingsFile::open(path());
        RememberedDialects memory(*settings);
        EXPECT_EQ(memory.recall(endpoint, duration), std::nullopt);
        memory.remember(endpoint, duration, RecognitionDialect::sequence);
        memory.remember(endpoint, concurrent, RecognitionDialect::event);
    }
    auto settings = SettingsFile::open(path());
    const RememberedDialects memory(*settings);
    EXPECT_EQ(memory.recall(endpoint, duration), RecognitionDialect::sequence);
    EXPECT_EQ(memory.recall(endpoint, concurrent), RecognitionDialect::event);
    // The path and resource match, but the host differs: the whole endpoint is compared.
    EXPECT_EQ(memory.recall(QStringLiteral("wss://localhost:8443/api/v3/sauc/bigmodel_async"), duration), std::nullopt);
}

TEST_F(RememberedDialectsTest, TheSameAnswerAgainLeavesTheFileAloneAndANewOneReplacesTheOld)
{
    auto settings = SettingsFile::open(path());
    RememberedDialects memory(*settings);
    memory.remember(endpoint, duration, RecognitionDialect::sequence);
    const QDateTime written = QFileInfo(path()).lastModified();
    const QString stored = settings->value(RememberedDialects::settingsKey).toString();
    memory.remember(endpoint, duration, RecognitionDialect::sequence);
    // An entry added or moved would change the text, and a rewrite of the same text would show in
    // the file time.
    EXPECT_EQ(settings->value(RememberedDialects::settingsKey).toString(), stored);
    EXPECT_EQ(QFileInfo(path()).lastModified(), written);

    memory.remember(endpoint, duration, RecognitionDialect::event);
    EXPECT_EQ(memory.recall(endpoint, duration), RecognitionDialect::event);
    // One occurrence means the old entry was replaced, not merely outranked by a newer one.
    EXPECT_EQ(settings->value(RememberedDialects::settingsKey).toString().count(endpoint), 1);
}

TEST_F(RememberedDialectsTest, KeepsTheNewestFewAndReadsPastWhatItCannotUse)
{
    auto settings = SettingsFile::open(path());
    RememberedDialects memory(*settings);
    // Stores one more than the limit. With a limit of 3, hosts 0 to 3 make four entries, so host0
    // is dropped and host1 is the oldest left.
    for (int i = 0; i <= RememberedDialects::maxEntries; ++i) {
        memory.remember(QStringLiteral("wss://host%1/").arg(i), duration, RecognitionDialect::sequence);
    }
    EXPECT_EQ(memory.recall(QStringLiteral("wss://host0/"), duration), std::nullopt); // the oldest went
    EXPECT_EQ(memory.recall(QStringLiteral("wss://host1/"), duration), RecognitionDialect::sequence);

    // Text that is no JSON, JSON that is no list, and a list with a number and an unknown dialect.
    // The last entry matches "e" and "r", so only its dialect keeps it from being recalled.
    for (const char* junk : {"not json", "{\"a\":1}", R"([1,{"endpoint":"e","resourceID":"r","dialect":"morse"}])"}) {
        settings->setValue(RememberedDialects::settingsKey, QString::fromUtf8(junk));
        EXPECT_EQ(memory.recall(QStringLiteral("e"), QStringLiteral("r")), std::nullopt) << junk;
        memory.remember(QStringLiteral("e"), QStringLiteral("r"), RecognitionDialect::event);
        EXPECT_EQ(memory.recall(QStringLiteral("e"), QStringLiteral("r")), RecognitionDialect::event) << junk;
    }
}

} // namespace
