/*
 * Checks the key store against the session keyring, with secret-tool as the independent second
 * party that stores, looks up and counts items. Most cases call KeychainStore in this process,
 * under a service attribute that the base fixture builds for them. The derived fixture covers a
 * keyring that cannot be reached: it writes a bus configuration in SetUp and then runs the probe
 * program as a child, so that only the child sees the broken bus. Child programs go through one
 * helper with time limits, which turns a hung program into a failed result instead of a stuck test
 * run.
 */
#include "config/KeychainStore.h"

#include "QStringPrinter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The defaults double as the failure result. An exit code of -1 means the program did not start,
// ran out of time or crashed; in the first two cases the output is empty as well.
struct ProgramResult {
    int exitCode = -1;
    QString output;
};

// Collects standard output only, so warnings a tool prints on standard error never disturb a
// comparison.
ProgramResult run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    process.write(input);
    // The child gets end of file once the input is written. The probe reads its input to the end,
    // so with the channel left open it would wait until the 30 second limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        // kill only sends the signal, so this waits for the child to be gone before the QProcess
        // is destroyed.
        process.waitForFinished();
        return {};
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// Every case works on its own service attribute, so cases running side by side in the one
// keyring never see each other's items.
class KeychainStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Gives, for example, local.tarvek.Voxmere.test.KeychainStoreTest.ValuesComeBackExactly.
        // The name is the same on each run, so in a keyring that outlives the run a case finds its
        // old items again; one that expects nothing must ask for an account it never saves.
        m_service = QStringLiteral("local.tarvek.Voxmere.test.%1.%2")
                        .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()))
                        .replace(QLatin1Char('/'), QLatin1Char('.'));
    }

    // secret-tool takes attributes as alternating names and values. These two together address one
    // item.
    QStringList attributes(const QString& account) const
    {
        return {QStringLiteral("service"), m_service, QStringLiteral("account"), account};
    }

    // How many items the keyring holds for the account, whoever made them.
    int itemCount(const QString& account) const
    {
        // Without --all the search stops at the first match, and a duplicate would go unseen.
        const ProgramResult result =
            run(QStringLiteral("secret-tool"),
                QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes(account));
        // Each item in the listing starts with a line whose first characters are "[/".
        // MultilineOption lets ^ match at every line start, so the count of matches is the count
        // of items. A search that finds nothing counts as 0.
        static const QRegularExpression itemLine(QStringLiteral("^\\[/"), QRegularExpression::MultilineOption);
        return static_cast<int>(result.output.count(itemLine));
    }

    QString m_service;
};

TEST_F(KeychainStoreTest, AccountNeverSavedReadsAsNothing)
{
    KeychainStore store(m_service);
    EXPECT_EQ(store.read(QStringLiteral("doubao-api-key")), std::nullopt);
}

TEST_F(KeychainStoreTest, ValuesComeBackExactly)
{
    KeychainStore store(m_service);
    // Each row has its own account, so no row can pass on a value another one left. The last value
    // has leading blanks and a final line break, which any trimming on the way would remove.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("plain"), QStringLiteral("sk-0123456789abcdef")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("non-ascii"), QStringLiteral("密钥-ключ-🔑-é")},
        {QStringLiteral("blanks-kept"), QStringLiteral("  a b\n")},
    };
    for (const auto& [account, value] : cases) {
        ASSERT_EQ(store.save(value, account).has_value(), false) << account.toStdString();
        const std::optional<QString> read = store.read(account);
        ASSERT_TRUE(read.has_value()) << account.toStdString();
        EXPECT_EQ(*read, value) << account.toStdString();
        // The empty case goes in as a null QString. Null and empty compare equal, so this check is
        // needed to see that a saved empty value comes back as real, empty text.
        EXPECT_FALSE(read->isNull()) << account.toStdString();
    }
}

TEST_F(KeychainStoreTest, SavingTwiceLeavesOneItemWithTheSecondValue)
{
    KeychainStore store(m_service);
    const QString account = QStringLiteral("doubao-api-key");
    ASSERT_FALSE(store.save(QStringLiteral("first"), account).has_value());
    ASSERT_FALSE(store.save(QStringLiteral("second"), account).has_value());

    EXPECT_EQ(store.read(account), QStringLiteral("second"));
    // The value alone would not reveal a duplicate, since a read returns just one item.
    EXPECT_EQ(itemCount(account), 1);
    // The other account is a separate item.
    EXPECT_EQ(store.read(QStringLiteral("ark-api-key")), std::nullopt);
}

TEST_F(KeychainStoreTest, ItemsAreLabelledForTheKeyringManager)
{
    KeychainStore store(m_service);
    ASSERT_FALSE(store.save(QStringLiteral("v"), QStringLiteral("ark-api-key")).has_value());

    const ProgramResult result =
        run(QStringLiteral("secret-tool"),
            QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes(QStringLiteral("ark-api-key")));
    // The label is no part of what read returns, so it is taken from the listing.
    EXPECT_TRUE(result.output.contains(QStringLiteral("label = 声笺输入法 Voxmere：火山方舟 API Key")))
        << result.output.toStdString();
}

TEST_F(KeychainStoreTest, KeyProvisionedWithSecretToolIsReadAndThenReplaced)
{
    const QString account = QStringLiteral("doubao-api-key");
    // secret-tool store reads the secret from standard input, which is why the key is passed as
    // bytes and not as an argument.
    const ProgramResult stored =
        run(QStringLiteral("secret-tool"),
            QStringList{QStringLiteral("store"), QStringLiteral("--label=Voxmere")} + attributes(account),
            QStringLiteral("脚本里的-key").toUtf8());
    ASSERT_EQ(stored.exitCode, 0);

    KeychainStore store(m_service);
    EXPECT_EQ(store.read(account), QStringLiteral("脚本里的-key"));

    ASSERT_FALSE(store.save(QStringLiteral("typed-in-voxmere"), account).has_value());
    const ProgramResult lookup =
        run(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes(account));
    EXPECT_EQ(lookup.output, QStringLiteral("typed-in-voxmere"));
    // An item added beside the script's own would match the same attributes and make this 2.
    EXPECT_EQ(itemCount(account), 1);
}

TEST_F(KeychainStoreTest, DefaultServiceNameIsTheOneScriptsUse)
{
    // The one case on the real service name, with an account no one else uses.
    const QString account = QStringLiteral("keychain-test-default-service");
    // Without an argument the store uses its built-in service name. The lookup below spells that
    // name out, so a changed default fails here.
    KeychainStore store;
    ASSERT_FALSE(store.save(QStringLiteral("value"), account).has_value());

    const ProgramResult lookup = run(QStringLiteral("secret-tool"),
                                     {QStringLiteral("lookup"), QStringLiteral("service"),
                                      QStringLiteral("local.tarvek.Voxmere"), QStringLiteral("account"), account});
    EXPECT_EQ(lookup.output, QStringLiteral("value"));
}

TEST_F(KeychainStoreTest, BytesThatAreNotUtf8ReadAsNothing)
{
    const QString account = QStringLiteral("doubao-api-key");
    // save takes a QString, which cannot carry these bytes, so the item has to come from outside.
    // 0xFF and 0xFE occur in no UTF-8 text.
    const ProgramResult stored =
        run(QStringLiteral("secret-tool"),
            QStringList{QStringLiteral("store"), QStringLiteral("--label=Voxmere")} + attributes(account),
            QByteArray("\xff\xfe\x80", 3));
    if (stored.exitCode != 0) {
        GTEST_SKIP() << "secret-tool refuses to store bytes that are not UTF-8";
    }
    KeychainStore store(m_service);
    // Text with replacement characters would pass for a real key, so the read gives nothing.
    EXPECT_EQ(store.read(account), std::nullopt);
}

// A session bus with no Secret Service on it, and no way to start one on demand.
const char* const bareBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The test process stays on the working bus while the probe runs on a broken one, so a case can
// compare both views of the same item.
class RefusedWriteTest : public KeychainStoreTest {
protected:
    void SetUp() override
    {
        KeychainStoreTest::SetUp();
        // A skip inside the base SetUp returns from that function only, so it has to be checked
        // again here.
        if (IsSkipped()) {
            return;
        }
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The bus creates its socket in this case's own directory. The file is closed, and so
        // flushed, when SetUp ends, before a probe can start a bus from it.
        config.write(QString::fromLatin1(bareBusConfig).arg(m_dir.path()).toUtf8());
    }

    // Runs the probe on a bare bus, or with the bus address pointing at nothing.
    ProgramResult probe(bool withBus, const QStringList& arguments, const QByteArray& input = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points to the desktop's running keyring daemon, which the child must not be led to.
        environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        if (withBus) {
            // dbus-run-session starts the bus, hands its address to the probe and passes the
            // probe's exit code through.
            return run(QStringLiteral("dbus-run-session"),
                       QStringList{QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf")),
                                   QStringLiteral("--"), QStringLiteral(KEYCHAIN_PROBE)} +
                           arguments,
                       input, environment);
        }
        // Nothing creates this socket, so the connection fails.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
        return run(QStringLiteral(KEYCHAIN_PROBE), arguments, input, environment);
    }

    QTemporaryDir m_dir;
};

TEST_F(RefusedWriteTest, SaveFailsWithACodeAndTheEarlierValueStays)
{
    const QString account = QStringLiteral("doubao-api-key");
    KeychainStore store(m_service);
    ASSERT_FALSE(store.save(QStringLiteral("earlier"), account).has_value());
    static const QRegularExpression message(QStringLiteral("^无法保存到系统密钥环（错误码 -?\\d+）。$"));

    for (const bool withBus : {true, false}) {
        SCOPED_TRACE(withBus ? "bus without a Secret Service" : "no bus");
        const ProgramResult result =
            probe(withBus, {QStringLiteral("save"), m_service, account}, QByteArray("later-secret"));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(message.match(result.output).hasMatch()) << result.output.toStdString();
        EXPECT_FALSE(result.output.contains(QStringLiteral("later-secret")));

        // The probe exits with 0 whether or not it finds a value, so only the printed text tells.
        const ProgramResult read = probe(withBus, {QStringLiteral("read"), m_service, account});
        EXPECT_EQ(read.output, QStringLiteral("none"));
    }
    // Read over the working bus: had a probe reached the real keyring, this would be
    // "later-secret".
    EXPECT_EQ(store.read(account), QStringLiteral("earlier"));
}

TEST_F(RefusedWriteTest, SettingsNeverFallBackToThePlainFile)
{
    const QString settingsPath = m_dir.filePath(QStringLiteral("voxmere/settings.conf"));
    const ProgramResult result = probe(true, {QStringLiteral("save-settings"), settingsPath}, "plain-fallback-key");

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.startsWith(QStringLiteral("无法保存到系统密钥环（错误码 ")))
        << result.output.toStdString();
    QFile file(settingsPath);
    // The file has to be there although the save failed, because opening the settings already
    // creates it. The checks below therefore look at a real file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("plain-fallback-key"));
    EXPECT_FALSE(bytes.contains("resourceID")) << "nothing is written after a refused key";
}

} // namespace
