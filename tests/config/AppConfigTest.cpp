/*
 * Checks how AppConfig loads from an INI settings file and a secret store, what its fields and
 * signals do while edited, and what save() validates, trims and writes. A test seeds the file with
 * store() and the keys with m_secrets.put(), builds a config with makeConfig(), then reads the
 * result through a second QSettings, the raw file bytes or the fake's record of reads and saves.
 * Seeding has to come before makeConfig(), because the values are taken when the config is built.
 * Calling makeConfig() again on the same directory and secrets plays the part of a later start of
 * the application.
 */
#include "config/AppConfig.h"

#include "config/SettingsFile.h"
#include "support/fakes/RecordingSecretStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Names each parameterised case after its table row.
struct CaseName {
    // Works for each row type here because it only needs a `name` member. GoogleTest accepts just
    // letters, digits and underscores in such a name and wants it unique within the suite, so a
    // new row needs a name like "SchemeWs", without spaces.
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};

// Table rows print as their name in test output.
template <typename Case>
requires requires(const Case& row)
{
    // Limits the template to types that have a `name`; without the constraint it would be a
    // candidate for every type looked up in this namespace.
    row.name;
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the same namespace
// as the row types. Otherwise a failing case would print its row as raw bytes.
void PrintTo(const Case& row, std::ostream* os)
{
    *os << row.name;
}

// The tests list these two in the order the config uses them: the speech key first, then the Ark
// key, for reads on load as well as writes on save.
const QString doubao = SecretAccounts::doubaoAPIKey;
const QString ark = SecretAccounts::arkAPIKey;

// GoogleTest builds a new fixture for each test and each parameter row, so no file or key carries
// over from one case to the next.
class AppConfigTest : public ::testing::Test {
protected:
    // The voxmere subdirectory is not there at first, so a first start is also a start without the
    // directory.
    QString path() const { return m_dir.filePath(QStringLiteral("voxmere/settings.conf")); }

    // What a fresh process would find on disk.
    QSettings onDisk() const { return QSettings(path(), QSettings::IniFormat); }

    // A missing file and an empty one both give an empty array, so a before and after comparison
    // also works when nothing was ever written. Searching the raw bytes finds a leaked text under
    // whatever key it was stored.
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The local QSettings writes its changes out when it is destroyed at the end of this call, so
    // the value is in the file before the caller builds a config.
    void store(const QString& key, const QVariant& value)
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // Use only the config from the latest call: replacing m_settings destroys the QSettings an
    // earlier config was built on. m_secrets stays the same object across calls, so keys saved by
    // one config are found by the next, as in a keyring that outlives the process.
    std::unique_ptr<AppConfig> makeConfig()
    {
        m_settings = SettingsFile::open(path());
        return std::make_unique<AppConfig>(*m_settings, m_secrets);
    }

    // A configuration that passes validation, ready to save.
    std::unique_ptr<AppConfig> makeValidConfig()
    {
        // The speech key is the one required field without a default; resource and endpoint load
        // with values that pass the checks, unless the test stored others.
        auto config = makeConfig();
        config->setApiKey(QStringLiteral("asr-key"));
        return config;
    }

    // Declared first and so destroyed last: m_settings can still flush into the directory before
    // it is removed.
    QTemporaryDir m_dir;
    RecordingSecretStore m_secrets;
    std::unique_ptr<QSettings> m_settings;
};

// A first start fills the fields with defaults in memory, but the file gets just the hotkey and
// its version number.
TEST_F(AppConfigTest, FirstStartOnEmptyStoresHasDefaultsAndWritesOnlyTheMigration)
{
    auto config = makeConfig();

    EXPECT_EQ(config->apiKey(), QString());
    EXPECT_EQ(config->arkAPIKey(), QString());
    EXPECT_EQ(config->arkModelID(), QStringLiteral("doubao-seed-2-1-lite-260915"));
    EXPECT_EQ(config->resourceID(), QStringLiteral("volc.seedasr.sauc.duration"));
    EXPECT_EQ(config->endpoint(), QStringLiteral("wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async"));
    EXPECT_EQ(config->hotkey(), HotkeyChoice::RightSuper);
    EXPECT_EQ(config->language(), QStringLiteral("zh-CN"));
    EXPECT_FALSE(config->copyOnly());
    EXPECT_FALSE(config->restoreClipboard());
    EXPECT_TRUE(config->showInterimInField());
    EXPECT_FALSE(config->launchAtLogin());
    EXPECT_EQ(config->microphoneSource(), QString());
    EXPECT_EQ(config->statusMessage(), QString());
    EXPECT_FALSE(config->isConfigured());
    EXPECT_FALSE(config->isPolishConfigured());

    QSettings disk = onDisk();
    // Counting the keys catches a default that leaked into the file, which checking the two
    // expected values alone would miss; the message lists what was found.
    EXPECT_EQ(disk.allKeys().size(), 2) << disk.allKeys().join(u',').toStdString();
    EXPECT_EQ(disk.value("hotkey").toString(), QStringLiteral("rightCommand"));
    EXPECT_EQ(disk.value("hotkeyBehaviorVersion").toInt(), 3);
    EXPECT_TRUE(m_secrets.saves().isEmpty());
    // Each key is read once, in this order, and no other account is asked for.
    EXPECT_EQ(m_secrets.reads(), (QList<QString>{doubao, ark}));
}

// An absent storedVersion means the key is not in the file, which is a different case from a
// stored 0. `expected` is the choice in memory and hotkeyAfterLoad the text in the file; they part
// ways for an unrecognised text, where "leftCommand" stays stored while RightSuper is in effect.
struct MigrationCase {
    const char* name;
    std::optional<int> storedVersion;
    QString storedHotkey;
    HotkeyChoice expected;
    QString hotkeyAfterLoad;
    int versionAfterLoad;
};

class HotkeyMigrationTest : public AppConfigTest, public ::testing::WithParamInterface<MigrationCase> {};

// The version number decides whether the stored hotkey counts: below 3 it is replaced whatever it
// says, from 3 on it is honoured and the number is left as it is.
TEST_P(HotkeyMigrationTest, ResetsOlderVersionsOnceAndHonoursCurrentOnes)
{
    const MigrationCase& c = GetParam();
    // Writing nothing for nullopt keeps the key absent; a default such as 0 would turn the
    // NoVersion row into a copy of Version0.
    if (c.storedVersion) {
        store("hotkeyBehaviorVersion", *c.storedVersion);
    }
    store("hotkey", c.storedHotkey);

    auto config = makeConfig();

    EXPECT_EQ(config->hotkey(), c.expected);
    QSettings disk = onDisk();
    EXPECT_EQ(disk.value("hotkey").toString(), c.hotkeyAfterLoad);
    EXPECT_EQ(disk.value("hotkeyBehaviorVersion").toInt(), c.versionAfterLoad);
}

// The same text "optionSpace" shows the boundary: with version 2 it becomes "rightCommand" and
// version 3, with version 3 it is kept and loads as AltSpace. Version 7 must stay 7, not drop to
// 3. Texts match by case, so "OptionSpace" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Versions, HotkeyMigrationTest,
    ::testing::Values(
        MigrationCase{"NoVersion", std::nullopt, "optionSpace", HotkeyChoice::RightSuper, "rightCommand", 3},
        MigrationCase{"Version0", 0, "controlSpace", HotkeyChoice::RightSuper, "rightCommand", 3},
        MigrationCase{"Version1", 1, "rightOption", HotkeyChoice::RightSuper, "rightCommand", 3},
        MigrationCase{"Version2", 2, "optionSpace", HotkeyChoice::RightSuper, "rightCommand", 3},
        MigrationCase{"Version3Kept", 3, "optionSpace", HotkeyChoice::AltSpace, "optionSpace", 3},
        MigrationCase{"LaterVersionKept", 7, "commandShiftSpace", HotkeyChoice::SuperShiftSpace, "commandShiftSpace",
                      7},
        // An unknown choice falls back in memory only; the stored text stays until the next save.
        MigrationCase{"Version3Unrecognised", 3, "leftCommand", HotkeyChoice::RightSuper, "leftCommand", 3},
        MigrationCase{"Version3WrongCase", 3, "OptionSpace", HotkeyChoice::RightSuper, "OptionSpace", 3}),
    CaseName());

// Loading neither trims nor validates; both wait for save(). A default steps in for an absent key,
// not for an empty value.
TEST_F(AppConfigTest, LoadTakesValuesAsStoredAndDefaultsOnlyMissingKeys)
{
    // Without the current version the migration would replace "rightOption" before the test could
    // see it loaded.
    store("hotkeyBehaviorVersion", 3);
    store("hotkey", "rightOption");
    // Stored but empty counts as present, so the field loads empty instead of taking the default
    // resource. The empty arkModelID below follows the same rule.
    store("resourceID", "");
    store("endpoint", "  ws://typed-by-hand \n");
    store("language", " en-US ");
    store("copyOnly", true);
    store("restoreClipboard", true);
    store("showInterimInField", false);
    store("launchAtLogin", true);
    store("arkModelID", "");
    m_secrets.put(doubao, QStringLiteral("  spaced key \n"));
    m_secrets.put(ark, QString());

    auto config = makeConfig();

    EXPECT_EQ(config->hotkey(), HotkeyChoice::RightAlt);
    EXPECT_EQ(config->resourceID(), QString());
    EXPECT_EQ(config->endpoint(), QStringLiteral("  ws://typed-by-hand \n"));
    EXPECT_EQ(config->language(), QStringLiteral(" en-US "));
    EXPECT_TRUE(config->copyOnly());
    EXPECT_TRUE(config->restoreClipboard());
    EXPECT_FALSE(config->showInterimInField());
    EXPECT_TRUE(config->launchAtLogin());
    EXPECT_EQ(config->arkModelID(), QString());
    EXPECT_EQ(config->apiKey(), QStringLiteral("  spaced key \n"));
    EXPECT_EQ(config->arkAPIKey(), QString());
}

TEST_F(AppConfigTest, UnreadableSecretStoreLoadsEmptyKeys)
{
    m_secrets.put(doubao, QStringLiteral("asr-key"));
    // The item is stored before reads start failing, so the empty key below comes from the failed
    // read and not from a missing item. Loading carries on without an error and leaves the config
    // unconfigured.
    m_secrets.makeUnreadable();

    auto config = makeConfig();

    EXPECT_EQ(config->apiKey(), QString());
    EXPECT_EQ(config->arkAPIKey(), QString());
    EXPECT_FALSE(config->isConfigured());
}

// `typed` goes into both key fields, and `stored` is expected both in the secret store and in the
// fields afterwards.
struct TrimCase {
    const char* name;
    QString typed;
    QString stored;
};

class KeyTrimmingTest : public AppConfigTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(KeyTrimmingTest, SaveStoresAndKeepsTheTrimmedKeys)
{
    const TrimCase& c = GetParam();
    auto config = makeConfig();
    config->setApiKey(c.typed);
    config->setArkAPIKey(c.typed);
    // Blanks around a key do not make it count as missing, so the config is configured even before
    // save() trims it.
    EXPECT_TRUE(config->isConfigured());

    // save() answers with an optional error text, so nullopt means success. ASSERT ends the test
    // here, since the checks below mean nothing after a failed save.
    ASSERT_EQ(config->save(), std::nullopt);

    EXPECT_EQ(m_secrets.item(doubao), c.stored);
    EXPECT_EQ(m_secrets.item(ark), c.stored);
    // The fields take the trimmed text too; otherwise they would differ from what the store holds.
    EXPECT_EQ(config->apiKey(), c.stored);
    EXPECT_EQ(config->arkAPIKey(), c.stored);
}

// Trimming covers Unicode blanks such as U+3000, U+00A0, U+2028 and U+0085, not just ASCII ones,
// and touches only the ends: " a b\nc " becomes "a b\nc" with its inner space and line break kept.
INSTANTIATE_TEST_SUITE_P(
    Blanks, KeyTrimmingTest,
    ::testing::Values(TrimCase{"SpacesAndLineBreak", QStringLiteral("  abc\n"), QStringLiteral("abc")},
                      TrimCase{"TabsAndCarriageReturn", QStringLiteral("\tabc\r\n"), QStringLiteral("abc")},
                      TrimCase{"IdeographicAndNoBreakSpace", QStringLiteral("\u3000abc\u00a0"), QStringLiteral("abc")},
                      TrimCase{"LineAndParagraphSeparators", QStringLiteral("\u2028abc\u2029\u0085"),
                               QStringLiteral("abc")},
                      TrimCase{"InnerBlanksStay", QStringLiteral(" a b\nc "), QStringLiteral("a b\nc")}),
    CaseName());

// `error` is the exact text save() must give back; nullopt marks a row whose save has to succeed.
struct ValidationCase {
    const char* name;
    QString apiKey;
    QString resourceID;
    QString endpoint;
    std::optional<QString> error;
};

class SaveValidationTest : public AppConfigTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(SaveValidationTest, FirstFailingCheckWinsAndNothingIsWritten)
{
    const ValidationCase& c = GetParam();
    auto config = makeConfig();
    config->setApiKey(c.apiKey);
    config->setResourceID(c.resourceID);
    config->setEndpoint(c.endpoint);
    // Gives the save a changed setting to write, so an unchanged file after an error proves the
    // write was held back and not merely unnecessary.
    config->setCopyOnly(true);
    // Taken after makeConfig(), because loading has already written the hotkey migration and that
    // must not count as a write by save().
    const QByteArray before = fileBytes();

    EXPECT_EQ(config->save(), c.error);

    if (c.error) {
        EXPECT_TRUE(m_secrets.saves().isEmpty());
        EXPECT_EQ(fileBytes(), before);
        // A failed save leaves the fields as typed, blanks included: the key " " is still " " and
        // was not trimmed to nothing.
        EXPECT_EQ(config->apiKey(), c.apiKey);
        EXPECT_EQ(config->resourceID(), c.resourceID);
        EXPECT_EQ(config->endpoint(), c.endpoint);
    } else {
        EXPECT_EQ(onDisk().value("endpoint").toString(), c.endpoint.trimmed());
    }
}

// Compared with the answer of save() as whole strings, so changing a message's wording means
// changing it here as well.
const QString missingKey = QStringLiteral("请填写豆包 API Key。");
const QString missingResource = QStringLiteral("请填写 Resource ID。");
const QString badEndpoint = QStringLiteral("Endpoint 必须是有效的 wss:// 地址。");

INSTANTIATE_TEST_SUITE_P(
    Checks, SaveValidationTest,
    ::testing::Values(
        ValidationCase{"BlankKeyBeatsBadEndpoint", " ", "res", "http://x", missingKey},
        ValidationCase{"BlankKeyBeatsBlankResource", "\n", "", "wss://h", missingKey},
        ValidationCase{"BlankResourceBeatsBadEndpoint", "k", " \n", "nope", missingResource},
        ValidationCase{"SchemeWs", "k", "res", "ws://openspeech.bytedance.com/api/v3/sauc/bigmodel_async", badEndpoint},
        ValidationCase{"SchemeInCapitals", "k", "res", "WSS://openspeech.bytedance.com/api/v3/sauc/bigmodel_async",
                       badEndpoint},
        ValidationCase{"SchemeMixedCase", "k", "res", "Wss://host/path", badEndpoint},
        ValidationCase{"SchemeHttps", "k", "res", "https://host/path", badEndpoint},
        ValidationCase{"NoScheme", "k", "res", "openspeech.bytedance.com/api/v3/sauc/bigmodel_async", badEndpoint},
        ValidationCase{"EmptyEndpoint", "k", "res", " ", badEndpoint},
        ValidationCase{"Unparseable", "k", "res", "wss://[::1/path", badEndpoint},
        ValidationCase{"SpaceInHost", "k", "res", "wss://open speech/path", badEndpoint},
        ValidationCase{"DefaultEndpoint", "k", "res", "wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async",
                       std::nullopt},
        ValidationCase{"AnyHostAndPath", "k", "res", "wss://127.0.0.1:8443/elsewhere?x=1", std::nullopt},
        ValidationCase{"TrimmedBeforeChecking", "k", "res", " \twss://localhost/asr\n", std::nullopt}),
    CaseName());

TEST_F(AppConfigTest, SavePersistsEverySettingToDiskButNeverTheKeysOrStatus)
{
    // A version above the current one, to show that neither loading nor saving lowers it; the file
    // must still say 5 at the end.
    store("hotkeyBehaviorVersion", 5);
    auto config = makeConfig();
    config->setApiKey(QStringLiteral("asr-secret-1234"));
    config->setArkAPIKey(QStringLiteral("ark-secret-5678"));
    config->setArkModelID(QStringLiteral(" my-model "));
    config->setResourceID(QStringLiteral(" volc.seedasr.sauc.concurrent\n"));
    config->setEndpoint(QStringLiteral("wss://localhost:9443/asr"));
    config->setHotkey(HotkeyChoice::ControlSpace);
    // Language is kept exactly as typed, while the model and resource above lose their outer
    // blanks on save.
    config->setLanguage(QStringLiteral(" en-US "));
    config->setCopyOnly(true);
    config->setRestoreClipboard(true);
    config->setShowInterimInField(false);
    config->setLaunchAtLogin(true);
    config->setRecordingLimitMinutes(20);
    config->setSilenceAutoEndSeconds(4);
    config->setStatus(StatusLine::info(QStringLiteral("已保存")));

    ASSERT_EQ(config->save(), std::nullopt);

    QSettings disk = onDisk();
    EXPECT_EQ(disk.value("resourceID").toString(), QStringLiteral("volc.seedasr.sauc.concurrent"));
    EXPECT_EQ(disk.value("endpoint").toString(), QStringLiteral("wss://localhost:9443/asr"));
    EXPECT_EQ(disk.value("hotkey").toString(), QStringLiteral("controlSpace"));
    EXPECT_EQ(disk.value("language").toString(), QStringLiteral(" en-US "));
    EXPECT_TRUE(disk.value("copyOnly").toBool());
    EXPECT_TRUE(disk.value("restoreClipboard").toBool());
    EXPECT_FALSE(disk.value("showInterimInField").toBool());
    EXPECT_TRUE(disk.value("launchAtLogin").toBool());
    EXPECT_EQ(disk.value("arkModelID").toString(), QStringLiteral("my-model"));
    EXPECT_EQ(disk.value("hotkeyBehaviorVersion").toInt(), 5);
    // The resource typed above is not the default, yet the automatic choice stays on: a first
    // start turns it on and setting a resource ID does not turn it off.
    EXPECT_TRUE(disk.value("resourceAutomatic").toBool());
    EXPECT_EQ(disk.value("recordingLimitMinutes").toInt(), 20);
    EXPECT_EQ(disk.value("silenceAutoEndSeconds").toInt(), 4);
    // Thirteen keys are the eleven settings checked above plus the hotkey version and the
    // automatic resource flag. Settings left at a default that has no key, such as the microphone,
    // must not show up, so a newly stored setting changes this number.
    EXPECT_EQ(disk.allKeys().size(), 13) << disk.allKeys().join(u',').toStdString();

    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains("asr-secret-1234"));
    EXPECT_FALSE(bytes.contains("ark-secret-5678"));
    EXPECT_FALSE(bytes.contains("已保存"));
    // Both keys went to the secret store, once each and speech key first.
    EXPECT_EQ(m_secrets.saves(), (QList<RecordingSecretStore::Save>{{doubao, QStringLiteral("asr-secret-1234")},
                                                                    {ark, QStringLiteral("ark-secret-5678")}}));

    // A new process sees the same settings, and a fresh status line.
    RecordingSecretStore secrets;
    secrets.put(doubao, QStringLiteral("asr-secret-1234"));
    secrets.put(ark, QStringLiteral("ark-secret-5678"));
    // Opened beside m_settings instead of through makeConfig(), which would replace the QSettings
    // that `config` was built on while `config` is still alive.
    QSettings reopened(path(), QSettings::IniFormat);
    AppConfig again(reopened, secrets);
    EXPECT_EQ(again.hotkey(), HotkeyChoice::ControlSpace);
    EXPECT_EQ(again.resourceID(), QStringLiteral("volc.seedasr.sauc.concurrent"));
    EXPECT_EQ(again.language(), QStringLiteral(" en-US "));
    EXPECT_TRUE(again.copyOnly());
    EXPECT_TRUE(again.restoreClipboard());
    EXPECT_FALSE(again.showInterimInField());
    EXPECT_TRUE(again.launchAtLogin());
    EXPECT_EQ(again.arkModelID(), QStringLiteral("my-model"));
    // The model came from the file and the Ark key from the secret store; polishing needs both.
    EXPECT_TRUE(again.isPolishConfigured());
    EXPECT_EQ(again.statusMessage(), QString());
}

// In an INI file an unquoted comma splits a value into a list, a semicolon starts a comment, and
// quotes and backslashes are escapes. Without proper quoting, "a=1,2" would not come back as one
// string.
TEST_F(AppConfigTest, ValuesWithCharactersSpecialToTheFileFormatRoundTrip)
{
    // None of the three texts begins or ends with a blank, so trimming on save cannot be the cause
    // of a difference.
    const QString endpoint = QStringLiteral("wss://host/asr?a=1,2;b=x#frag");
    const QString resourceID = QStringLiteral("res; =,#[x]\\");
    const QString language = QStringLiteral("中文, \"zh\"");
    {
        auto config = makeValidConfig();
        config->setEndpoint(endpoint);
        config->setResourceID(resourceID);
        config->setLanguage(language);
        ASSERT_EQ(config->save(), std::nullopt);
    }
    QSettings reopened(path(), QSettings::IniFormat);
    AppConfig again(reopened, m_secrets);
    EXPECT_EQ(again.endpoint(), endpoint);
    EXPECT_EQ(again.resourceID(), resourceID);
    EXPECT_EQ(again.language(), language);
}

TEST_F(AppConfigTest, MicrophoneChoiceIsStoredByNameAndTheDefaultLeavesNoKey)
{
    // Source names are the server's, with dots, colons and whatever a driver put in.
    const QString name = QStringLiteral("alsa_input.usb-Röde_NT-USB:0,1;#x=[y]");
    {
        auto config = makeValidConfig();
        config->setMicrophoneSource(name);
        ASSERT_EQ(config->save(), std::nullopt);
    }
    EXPECT_EQ(onDisk().value("microphoneSource").toString(), name);
    {
        auto config = makeConfig();
        EXPECT_EQ(config->microphoneSource(), name);
        config->setApiKey(QStringLiteral("asr-key"));
        // An empty name means the default microphone, and saving it has to take the earlier name
        // out of the file.
        config->setMicrophoneSource(QString());
        ASSERT_EQ(config->save(), std::nullopt);
    }
    // Asks for the key itself, because an empty stored value would read back just like a missing
    // one.
    EXPECT_FALSE(onDisk().contains("microphoneSource"));
    EXPECT_EQ(makeConfig()->microphoneSource(), QString());
}

// The unknown text loads as RightSuper in memory only. A save writes the choice in effect, so
// "leftCommand" gives way to "rightCommand" although the hotkey was never set here.
TEST_F(AppConfigTest, SaveReplacesAnUnrecognisedStoredHotkey)
{
    store("hotkeyBehaviorVersion", 3);
    store("hotkey", "leftCommand");
    auto config = makeValidConfig();

    ASSERT_EQ(config->save(), std::nullopt);

    EXPECT_EQ(onDisk().value("hotkey").toString(), QStringLiteral("rightCommand"));
}

TEST_F(AppConfigTest, BlankModelIdBecomesTheDefaultOnSave)
{
    // A null string and one made only of blanks both count as blank. The second round loads the
    // default saved by the first and then blanks it again.
    for (const QString& typed : {QString(), QStringLiteral(" \n")}) {
        auto config = makeValidConfig();
        config->setArkAPIKey(QStringLiteral("ark"));
        config->setArkModelID(typed);
        // With a blank model polishing is off even though the Ark key is set; the save below puts
        // in the default model and thereby turns it on.
        EXPECT_FALSE(config->isPolishConfigured());

        ASSERT_EQ(config->save(), std::nullopt);

        EXPECT_EQ(config->arkModelID(), QStringLiteral("doubao-seed-2-1-lite-260915"));
        EXPECT_EQ(onDisk().value("arkModelID").toString(), QStringLiteral("doubao-seed-2-1-lite-260915"));
        EXPECT_TRUE(config->isPolishConfigured());
    }
}

// The Ark key is optional, so a blank one does not stop the save. It overwrites the old key with
// an empty item, which is how a user removes it.
TEST_F(AppConfigTest, EmptyArkKeyIsSavedAsAnEmptyItem)
{
    m_secrets.put(ark, QStringLiteral("old-ark-key"));
    auto config = makeValidConfig();
    config->setArkAPIKey(QStringLiteral("  "));

    ASSERT_EQ(config->save(), std::nullopt);

    // An account without an item would not compare equal to an empty string, so this also proves
    // that the item exists.
    EXPECT_EQ(m_secrets.item(ark), QString());
    EXPECT_EQ(config->arkAPIKey(), QString());
    EXPECT_FALSE(config->isPolishConfigured());
}

struct PolishCase {
    const char* name;
    QString arkKey;
    QString modelID;
    bool configured;
};

class PolishConfiguredTest : public AppConfigTest, public ::testing::WithParamInterface<PolishCase> {};

// The answer follows the fields as they are now, with no save in between, and a field of blanks
// such as " \n" counts as missing.
TEST_P(PolishConfiguredTest, NeedsBothArkKeyAndModelAfterTrimming)
{
    auto config = makeConfig();
    config->setArkAPIKey(GetParam().arkKey);
    config->setArkModelID(GetParam().modelID);
    EXPECT_EQ(config->isPolishConfigured(), GetParam().configured);
}

INSTANTIATE_TEST_SUITE_P(Fields, PolishConfiguredTest,
                         ::testing::Values(PolishCase{"Both", "ark", "model", true},
                                           PolishCase{"BlankKey", " \n", "model", false},
                                           PolishCase{"BlankModel", "ark", "\t", false},
                                           PolishCase{"Neither", "", "", false}),
                         CaseName());

// itemsWritten names the accounts that hold an item after the failed save, in the order the keys
// are written.
struct RefusalCase {
    const char* name;
    QString refusedAccount;
    QList<QString> itemsWritten;
};

class SecretRefusalTest : public AppConfigTest, public ::testing::WithParamInterface<RefusalCase> {};

// Keys are written before the settings file, so a refusal stops the save while the file is still
// untouched. A key already written is not taken back: when the Ark key is refused, the speech key
// is in the store.
TEST_P(SecretRefusalTest, StopsWithTheCodeAndLeavesPropertiesAndFileAlone)
{
    const RefusalCase& c = GetParam();
    // The code must reappear in the error text, so the user can tell which failure the keyring
    // reported.
    m_secrets.refuseWrites(c.refusedAccount, -25308);
    auto config = makeConfig();
    config->setApiKey(QStringLiteral(" new-asr-key "));
    config->setArkAPIKey(QStringLiteral(" new-ark-key "));
    config->setResourceID(QStringLiteral(" res "));
    // A successful save would fill in the default model, so finding the field still empty
    // afterwards shows that the fields were not touched.
    config->setArkModelID(QString());
    // Changes something bound for the file, so that equal bytes afterwards mean the file write was
    // skipped.
    config->setLanguage(QStringLiteral("en-US"));
    const QByteArray before = fileBytes();

    const ErrorDescription error = config->save();

    EXPECT_EQ(error, QStringLiteral("无法保存到系统密钥环（错误码 -25308）。"));
    ASSERT_TRUE(error.has_value());
    // Both typed keys contain "new-", so this one check shows that neither of them ended up in the
    // message.
    EXPECT_FALSE(error->contains(QStringLiteral("new-")));
    EXPECT_EQ(config->apiKey(), QStringLiteral(" new-asr-key "));
    EXPECT_EQ(config->arkAPIKey(), QStringLiteral(" new-ark-key "));
    EXPECT_EQ(config->resourceID(), QStringLiteral(" res "));
    EXPECT_EQ(config->arkModelID(), QString());
    EXPECT_EQ(fileBytes(), before);
    QList<QString> written;
    for (const QString& account : {doubao, ark}) {
        if (m_secrets.item(account)) {
            written.append(account);
        }
    }
    EXPECT_EQ(written, c.itemsWritten);
}

INSTANTIATE_TEST_SUITE_P(Accounts, SecretRefusalTest,
                         ::testing::Values(RefusalCase{"SpeechKeyRefused", doubao, {}},
                                           RefusalCase{"ArkKeyRefused", ark, {doubao}}),
                         CaseName());

TEST_F(AppConfigTest, ASaveAfterARefusalStoresTheTypedValue)
{
    m_secrets.refuseWrites(doubao, 2);
    auto config = makeValidConfig();
    ASSERT_TRUE(config->save().has_value());

    // Pointing the refusal at an account the config does not use lifts the one on the speech key.
    m_secrets.refuseWrites(QStringLiteral("nobody"), 0);
    EXPECT_EQ(config->save(), std::nullopt);
    EXPECT_EQ(m_secrets.item(doubao), QStringLiteral("asr-key"));
}

// The signal is a pointer to member, which lets one test body watch every property through
// QSignalSpy. `change` must set a value other than the one loaded from empty stores, or nothing
// would be emitted.
struct SignalCase {
    const char* name;
    void (AppConfig::*signal)();
    std::function<void(AppConfig&)> change;
};

class ChangeSignalTest : public AppConfigTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ChangeSignalTest, EmitsOnceForAChangeAndNotForTheSameValue)
{
    auto config = makeConfig();
    QSignalSpy spy(config.get(), GetParam().signal);

    // The first call changes the value and must emit; the second sets the same value and must stay
    // silent.
    GetParam().change(*config);
    GetParam().change(*config);

    EXPECT_EQ(spy.count(), 1);
}

// ShowInterimInField is set to false because its default is true, while the other switches start
// false and are set to true. A row that set the default would count 0 signals.
INSTANTIATE_TEST_SUITE_P(
    Properties, ChangeSignalTest,
    ::testing::Values(
        SignalCase{"ApiKey", &AppConfig::apiKeyChanged, [](AppConfig& c) { c.setApiKey("k"); }},
        SignalCase{"ArkAPIKey", &AppConfig::arkAPIKeyChanged, [](AppConfig& c) { c.setArkAPIKey("k"); }},
        SignalCase{"ArkModelID", &AppConfig::arkModelIDChanged, [](AppConfig& c) { c.setArkModelID("m"); }},
        SignalCase{"ResourceID", &AppConfig::resourceIDChanged, [](AppConfig& c) { c.setResourceID("r"); }},
        SignalCase{"Endpoint", &AppConfig::endpointChanged, [](AppConfig& c) { c.setEndpoint("wss://h"); }},
        SignalCase{"Hotkey", &AppConfig::hotkeyChanged, [](AppConfig& c) { c.setHotkey(HotkeyChoice::AltSpace); }},
        SignalCase{"Language", &AppConfig::languageChanged, [](AppConfig& c) { c.setLanguage("en-US"); }},
        SignalCase{"CopyOnly", &AppConfig::copyOnlyChanged, [](AppConfig& c) { c.setCopyOnly(true); }},
        SignalCase{"RestoreClipboard", &AppConfig::restoreClipboardChanged,
                   [](AppConfig& c) { c.setRestoreClipboard(true); }},
        SignalCase{"ShowInterimInField", &AppConfig::showInterimInFieldChanged,
                   [](AppConfig& c) { c.setShowInterimInField(false); }},
        SignalCase{"LaunchAtLogin", &AppConfig::launchAtLoginChanged, [](AppConfig& c) { c.setLaunchAtLogin(true); }},
        SignalCase{"MicrophoneSource", &AppConfig::microphoneSourceChanged,
                   [](AppConfig& c) { c.setMicrophoneSource("alsa_input.usb"); }},
        SignalCase{"StatusMessage", &AppConfig::statusMessageChanged,
                   [](AppConfig& c) { c.setStatus(StatusLine::info(QStringLiteral("已保存"))); }}),
    CaseName());

TEST_F(AppConfigTest, SaveAnnouncesOnlyTheValuesItTrimmed)
{
    auto config = makeConfig();
    config->setApiKey(QStringLiteral(" asr-key "));
    // The spies are attached after the key was typed, so they count only what save() itself emits.
    QSignalSpy apiKey(config.get(), &AppConfig::apiKeyChanged);
    QSignalSpy endpoint(config.get(), &AppConfig::endpointChanged);

    ASSERT_EQ(config->save(), std::nullopt);

    // Trimming " asr-key " to "asr-key" changes the field, so listeners hear of it; the endpoint
    // had nothing to trim.
    EXPECT_EQ(apiKey.count(), 1);
    EXPECT_EQ(endpoint.count(), 0);
}

// The file as the file system sees it: QSettings rewrites through a new file, so any write shows.
struct FileIdentity {
    // A file system may give a freed inode number to the new file, so the modification time is
    // compared as well.
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const QString& path)
{
    struct stat st {};
    // A file that cannot be examined gives the zero identity, which differs from that of a real
    // file but equals that of another missing one.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    // Seconds are widened to 64 bits before the multiplication, then the nanoseconds are added: 2
    // s and 5 ns give 2000000005.
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Every dictation saves the settings; with nothing changed that costs no keyring write and no file
// write, whether the values came from this process or from the file a previous one left.
TEST_F(AppConfigTest, SavesWithNothingChangedWriteNeitherKeyringNorFile)
{
    store("hotkeyBehaviorVersion", 3);
    {
        auto first = makeConfig();
        first->setApiKey(QStringLiteral("asr-key"));
        first->setArkAPIKey(QString());
        first->setCopyOnly(true);
        first->setLanguage(QStringLiteral(" en-US "));
        first->setMicrophoneSource(QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"));
        ASSERT_EQ(first->save(), std::nullopt);
        // Both baselines are taken after the first save, which has real changes to write; the
        // saves that follow must leave them as they are.
        const FileIdentity written = identityOf(path());
        const qsizetype writes = m_secrets.saves().size();
        ASSERT_EQ(writes, 2) << "the empty Ark key is stored as an empty item";
        const QByteArray bytes = fileBytes();

        // Saving twice also catches a save that leaves something marked as changed for the next
        // one.
        for (int press = 0; press < 2; ++press) {
            ASSERT_EQ(first->save(), std::nullopt);
        }
        EXPECT_EQ(m_secrets.saves().size(), writes);
        EXPECT_EQ(identityOf(path()), written);
        EXPECT_EQ(fileBytes(), bytes);
    }

    // A new process reads the values back as text from the file and the keys from the keyring.
    const qsizetype writes = m_secrets.saves().size();
    auto config = makeConfig();
    // Taken after the config was built, so that a write made while loading is not blamed on the
    // saves.
    const FileIdentity loaded = identityOf(path());
    for (int press = 0; press < 2; ++press) {
        ASSERT_EQ(config->save(), std::nullopt);
    }
    EXPECT_EQ(m_secrets.saves().size(), writes);
    EXPECT_EQ(identityOf(path()), loaded);

    // A change writes just what changed, once.
    config->setArkAPIKey(QStringLiteral("ark-key"));
    config->setCopyOnly(false);
    ASSERT_EQ(config->save(), std::nullopt);
    // The second save must add nothing, or the list of writes checked next would hold the Ark key
    // twice.
    ASSERT_EQ(config->save(), std::nullopt);
    // Only the writes since the reload are compared. The speech key is missing from them because
    // it did not change.
    EXPECT_EQ(m_secrets.saves().mid(writes), (QList<RecordingSecretStore::Save>{{ark, QStringLiteral("ark-key")}}));
    EXPECT_NE(identityOf(path()), loaded);
    EXPECT_FALSE(onDisk().value("copyOnly").toBool());
}

// Keys the keyring could not give back, or that were never stored, are written even when they
// equal the field: the store must end up holding them.
TEST_F(AppConfigTest, KeysMissingOrUnreadableInTheKeyringAreWritten)
{
    m_secrets.makeUnreadable();
    auto config = makeConfig();
    // This save stops at validation, before any key is written, so it adds nothing to the writes
    // counted below.
    ASSERT_TRUE(config->save().has_value()) << "an empty speech key does not validate";
    config->setApiKey(QStringLiteral("asr-key"));
    ASSERT_EQ(config->save(), std::nullopt);
    // The Ark field is empty and nothing was read for it, yet it is written: after a failed read
    // the config cannot know that the store already holds an empty item.
    EXPECT_EQ(m_secrets.saves(),
              (QList<RecordingSecretStore::Save>{{doubao, QStringLiteral("asr-key")}, {ark, QString()}}));
}

// A refused write is tried again on the next save even though the field did not change.
TEST_F(AppConfigTest, ARefusedKeyIsWrittenAgainOnTheNextSave)
{
    m_secrets.refuseWrites(ark, 5);
    auto config = makeValidConfig();
    config->setArkAPIKey(QStringLiteral("ark-key"));
    // The speech key is stored before the Ark key is refused, so the next save has only the Ark
    // key left to write.
    ASSERT_TRUE(config->save().has_value());
    m_secrets.refuseWrites(QStringLiteral("nobody"), 0);
    ASSERT_EQ(config->save(), std::nullopt);
    EXPECT_EQ(m_secrets.item(ark), QStringLiteral("ark-key"));
    // The fake records refused attempts too. The speech key counts once because its first write
    // succeeded and is not repeated.
    EXPECT_EQ(m_secrets.saves().size(), 3) << "speech key once, the Ark key twice";
}

// What the texts name and whether the first-run state shows follow what was saved, not what the
// page holds: a picked but unsaved hotkey is not the one listening.
TEST_F(AppConfigTest, SavedHotkeyAndStoredKeyChangeOnlyWithASuccessfulSave)
{
    // Stored with the current version so that loading keeps "rightOption"; an older version would
    // reset it to the default.
    store(QStringLiteral("hotkeyBehaviorVersion"), AppConfig::currentHotkeyBehaviorVersion);
    store(QStringLiteral("hotkey"), QStringLiteral("rightOption"));
    auto config = makeConfig();
    QSignalSpy savedChanges(config.get(), &AppConfig::savedChanged);
    EXPECT_EQ(config->savedHotkey(), HotkeyChoice::RightAlt);
    EXPECT_FALSE(config->hasStoredSpeechCredentials()) << "a first run";

    config->setHotkey(HotkeyChoice::ControlSpace);
    config->setApiKey(QStringLiteral("asr-key"));
    EXPECT_EQ(config->savedHotkey(), HotkeyChoice::RightAlt);
    EXPECT_FALSE(config->hasStoredSpeechCredentials());

    // A refused save changes neither.
    config->setResourceID(QString());
    // An empty resource fails validation although the hotkey and the key are fine, so the pending
    // hotkey must not take effect in part.
    EXPECT_TRUE(config->save().has_value());
    EXPECT_EQ(config->savedHotkey(), HotkeyChoice::RightAlt);
    EXPECT_EQ(savedChanges.count(), 0);

    config->setResourceID(AppConfig::defaultResourceID);
    EXPECT_EQ(config->save(), std::nullopt);
    EXPECT_EQ(config->savedHotkey(), HotkeyChoice::ControlSpace);
    EXPECT_TRUE(config->hasStoredSpeechCredentials());
    // Hotkey and stored credentials both changed in this save, yet listeners are told once.
    EXPECT_EQ(savedChanges.count(), 1);

    // Every dictation saves; one that changes nothing announces nothing.
    EXPECT_EQ(config->save(), std::nullopt);
    EXPECT_EQ(savedChanges.count(), 1);

    // A later start finds both.
    auto again = makeConfig();
    EXPECT_EQ(again->savedHotkey(), HotkeyChoice::ControlSpace);
    EXPECT_TRUE(again->hasStoredSpeechCredentials());
}

// An item holding only blanks exists in the store but is no usable credential, so its mere
// presence must not end the first-run state.
TEST_F(AppConfigTest, ABlankStoredKeyIsStillAFirstRun)
{
    m_secrets.put(doubao, QStringLiteral("  "));
    EXPECT_FALSE(makeConfig()->hasStoredSpeechCredentials());
    m_secrets.put(doubao, QStringLiteral("asr-key"));
    EXPECT_TRUE(makeConfig()->hasStoredSpeechCredentials());
}

// The older console's credentials: read only once chosen, checked, stored, and given to the
// recogniser; the API key and its item are left as they are.
TEST_F(AppConfigTest, AppIDAndAccessTokenAreTheSpeechCredentialsOnceChosen)
{
    const QString appIDAccount = SecretAccounts::doubaoAppID;
    const QString tokenAccount = SecretAccounts::doubaoAccessToken;
    // Both kinds of credentials have something stored, which shows that choosing one neither uses
    // nor alters the other. The APP ID is left out on purpose, to reach its error message.
    m_secrets.put(doubao, QStringLiteral("old-api-key"));
    m_secrets.put(tokenAccount, QStringLiteral("stored-token"));
    auto config = makeConfig();
    EXPECT_EQ(m_secrets.reads(), (QList<QString>{doubao, ark})) << "an API-key user's keyring is read as before";
    EXPECT_EQ(config->credentialKind(), SpeechCredentialKind::apiKey);
    EXPECT_TRUE(config->isConfigured());

    QSignalSpy kindChanged(config.get(), &AppConfig::credentialKindChanged);
    config->setCredentialKind(SpeechCredentialKind::appKey);
    EXPECT_EQ(kindChanged.count(), 1);
    // Switching the kind triggers the reads at once, APP ID before token. mid(2) skips the two
    // reads made while loading.
    EXPECT_EQ(m_secrets.reads().mid(2), (QList<QString>{appIDAccount, tokenAccount}));
    EXPECT_EQ(config->accessToken(), QStringLiteral("stored-token"));
    EXPECT_FALSE(config->isConfigured()) << "no APP ID yet";
    EXPECT_EQ(config->missingCredentialsMessage(), QStringLiteral("请先填写豆包 APP ID 和 Access Token。"));
    // With this kind the APP ID is checked first, then the token. The stored API key does not
    // satisfy the check.
    EXPECT_EQ(config->save(), QStringLiteral("请填写豆包 APP ID。"));
    config->setAppID(QStringLiteral(" 3141592653\n"));
    config->setAccessToken(QStringLiteral(" "));
    // A token of blanks counts as missing, as with the other keys.
    EXPECT_EQ(config->save(), QStringLiteral("请填写豆包 Access Token。"));
    EXPECT_TRUE(m_secrets.saves().isEmpty());

    config->setAccessToken(QStringLiteral(" new-token "));
    ASSERT_EQ(config->save(), std::nullopt);
    // The API key is not among the writes, as the chosen kind does not use it. The Ark key is
    // written as an empty item because none was stored before.
    EXPECT_EQ(m_secrets.saves(), (QList<RecordingSecretStore::Save>{{appIDAccount, QStringLiteral("3141592653")},
                                                                    {tokenAccount, QStringLiteral("new-token")},
                                                                    {ark, QString()}}));
    EXPECT_EQ(m_secrets.item(doubao), QStringLiteral("old-api-key"));
    EXPECT_EQ(onDisk().value("speechCredentialKind").toString(), QStringLiteral("appKey"));
    // As with the API key, the trimmed APP ID and token belong to the secret store only and must
    // not appear in the file.
    EXPECT_FALSE(fileBytes().contains("3141592653") || fileBytes().contains("new-token"));

    const RecognitionSettings recognition = config->recognitionSettings({QStringLiteral("豆包")});
    EXPECT_EQ(recognition.credentialKind, SpeechCredentialKind::appKey);
    EXPECT_EQ(recognition.appID, QStringLiteral("3141592653"));
    EXPECT_EQ(recognition.accessToken, QStringLiteral("new-token"));
    EXPECT_EQ(recognition.hotwords, QStringList{QStringLiteral("豆包")});

    // A new process starts with that kind and its items; back to the API key, the key is removed.
    auto again = makeConfig();
    EXPECT_EQ(again->credentialKind(), SpeechCredentialKind::appKey);
    EXPECT_EQ(again->appID(), QStringLiteral("3141592653"));
    EXPECT_TRUE(again->isConfigured());
    again->setCredentialKind(SpeechCredentialKind::apiKey);
    ASSERT_EQ(again->save(), std::nullopt);
    // The API key is the default kind and is stored as an absent key, so a file from such a user
    // looks the same as before the choice was made.
    EXPECT_FALSE(onDisk().contains("speechCredentialKind"));
    EXPECT_EQ(again->recognitionSettings({}).apiKey, QStringLiteral("old-api-key"));
}

TEST_F(AppConfigTest, RecognitionProtocolIsStoredOnlyWhenNotAutomatic)
{
    auto config = makeValidConfig();
    EXPECT_EQ(config->recognitionProtocol(), RecognitionProtocol::automatic);
    ASSERT_EQ(config->save(), std::nullopt);
    EXPECT_FALSE(onDisk().contains("recognitionProtocol"));

    QSignalSpy changed(config.get(), &AppConfig::recognitionProtocolChanged);
    config->setRecognitionProtocol(RecognitionProtocol::sequence);
    config->setRecognitionProtocol(RecognitionProtocol::sequence);
    // Setting the same protocol twice emits one signal, as for the other properties.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(config->save(), std::nullopt);
    EXPECT_EQ(onDisk().value("recognitionProtocol").toString(), QStringLiteral("sequence"));
    QSettings reopened(path(), QSettings::IniFormat);
    // Read through a separate config, so this is the value from the file and not the one still
    // held in memory.
    EXPECT_EQ(AppConfig(reopened, m_secrets).recognitionSettings({}).protocol, RecognitionProtocol::sequence);

    config->setRecognitionProtocol(RecognitionProtocol::automatic);
    ASSERT_EQ(config->save(), std::nullopt);
    // Going back to automatic must remove the earlier "sequence"; merely not writing the default
    // would leave it in force at the next start.
    EXPECT_FALSE(onDisk().contains("recognitionProtocol"));
    store("recognitionProtocol", "morse"); // an unknown value is the automatic choice
    QSettings unknown(path(), QSettings::IniFormat);
    EXPECT_EQ(AppConfig(unknown, m_secrets).recognitionProtocol(), RecognitionProtocol::automatic);
}

TEST_F(AppConfigTest, ResourceIsAutomaticUnlessSomeoneChoseAnother)
{
    EXPECT_TRUE(makeConfig()->recognitionSettings({}).automaticResource) << "a first run";

    // Stored before the automatic choice existed: the default resource becomes automatic, one
    // typed by hand stays fixed.
    store("resourceID", "volc.seedasr.sauc.duration");
    // With no stored choice the resource decides: the default one loads as automatic, any other as
    // fixed. Loading does not write the choice down, so the next store() is judged afresh.
    EXPECT_TRUE(makeConfig()->automaticResource());
    store("resourceID", "volc.bigasr.sauc.concurrent");
    auto config = makeConfig();
    EXPECT_FALSE(config->automaticResource());
    EXPECT_EQ(config->recognitionSettings({}).resourceID, QStringLiteral("volc.bigasr.sauc.concurrent"));

    // Once chosen, the choice itself is what counts.
    config->setApiKey(QStringLiteral("asr-key"));
    // The stored resource is still the one typed by hand, so the last check can pass only if the
    // saved choice outranks the comparison with the default.
    config->setAutomaticResource(true);
    ASSERT_EQ(config->save(), std::nullopt);
    EXPECT_TRUE(makeConfig()->automaticResource());
}

} // namespace

namespace {

TEST_F(AppConfigTest, RecordingEndsDefaultToTenMinutesAndOffAndStayInTheirRangesWhateverTheFileSays)
{
    {
        const auto config = makeConfig();
        EXPECT_EQ(config->recordingLimitMinutes(), 10);
        EXPECT_EQ(config->recordingLimit(), std::chrono::minutes(10));
        EXPECT_EQ(config->silenceAutoEnd(), std::nullopt);
    }
    // One pair of raw file values and what the config must make of them. QVariant lets a row hold
    // text where a number belongs.
    struct FileRow {
        QVariant limit;
        QVariant silence;
        int expectedLimit;
        int expectedSilence;
    };
    // The limit is held to 1 to 30 minutes; silence is either 0 for off or 2 to 10 seconds. So 0
    // and 100000 become limits of 1 and 30, while silences of 1, -1 and 99 become 2, 0 and 10.
    // Text that is no number counts as 0, which gives a limit of 1 and silence off.
    for (const FileRow& row :
         {FileRow{30, 10, 30, 10}, FileRow{0, 1, 1, 2}, FileRow{-4, -1, 1, 0}, FileRow{100000, 99, 30, 10},
          FileRow{QStringLiteral("lang"), QStringLiteral("x"), 1, 0}, FileRow{5, 0, 5, 0}}) {
        store(QStringLiteral("recordingLimitMinutes"), row.limit);
        store(QStringLiteral("silenceAutoEndSeconds"), row.silence);
        const auto config = makeConfig();
        EXPECT_EQ(config->recordingLimitMinutes(), row.expectedLimit) << row.limit.toString().toStdString();
        EXPECT_EQ(config->silenceAutoEndSeconds(), row.expectedSilence) << row.silence.toString().toStdString();
        EXPECT_EQ(config->recordingLimit(), std::chrono::minutes(row.expectedLimit));
        // Off is reported as no duration at all, so a caller cannot mistake it for ending after
        // zero seconds.
        if (row.expectedSilence == 0) {
            EXPECT_EQ(config->silenceAutoEnd(), std::nullopt);
        } else {
            EXPECT_EQ(config->silenceAutoEnd(), std::chrono::seconds(row.expectedSilence));
        }
    }
}

TEST_F(AppConfigTest, RecordingEndsAreEditedInPlaceAndKeptBySave)
{
    {
        const auto config = makeConfig();
        config->setApiKey(QStringLiteral("speech-key"));
        QSignalSpy changed(config.get(), &AppConfig::recordingEndsChanged);
        config->setRecordingLimitMinutes(45); // clamped
        config->setSilenceAutoEndSeconds(3);
        config->setSilenceAutoEndSeconds(3);
        // Both settings share one signal: once for the limit, once for the first silence value,
        // and not for the repeated one.
        EXPECT_EQ(changed.size(), 2);
        EXPECT_EQ(config->recordingLimitMinutes(), 30);
        // Setting a value changes only the config in memory; the file waits for save().
        EXPECT_FALSE(onDisk().contains(QStringLiteral("silenceAutoEndSeconds")));
        ASSERT_FALSE(config->save().has_value());
    }
    // The file holds the clamped 30, not the 45 that was passed in.
    EXPECT_EQ(onDisk().value(QStringLiteral("recordingLimitMinutes")).toInt(), 30);
    EXPECT_EQ(onDisk().value(QStringLiteral("silenceAutoEndSeconds")).toInt(), 3);
    const auto again = makeConfig();
    EXPECT_EQ(again->silenceAutoEnd(), std::chrono::seconds(3));
}

} // namespace
