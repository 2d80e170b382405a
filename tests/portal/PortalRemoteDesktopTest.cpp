#include "portal/PortalRemoteDesktopKeys.h"
#include "portal/PortalSubstituteProcess.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QDBusConnection>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using State = PortalRemoteDesktopKeys::State;
using namespace std::chrono_literals;

const QString tokenKey = QString::fromLatin1(PortalRemoteDesktopKeys::restoreTokenKey);

class PortalRemoteDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    std::unique_ptr<PortalRemoteDesktopKeys> makeKeys()
    {
        return std::make_unique<PortalRemoteDesktopKeys>(QDBusConnection::sessionBus(), *settings, log,
                                                         Portal::Deadlines{2000ms, 400ms});
    }

    static bool waitForState(const PortalRemoteDesktopKeys& keys, State state, int boundMs = 5000)
    {
        return QTest::qWaitFor([&] { return keys.state() == state; }, boundMs);
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    RecordingDiagnosticLog log;
    PortalSubstituteProcess portal;
};

TEST_F(PortalRemoteDesktopTest, FirstStartStoresTheRestoreTokenAndTheNextOnePassesItBack)
{
    ASSERT_TRUE(portal.start());
    {
        auto keys = makeKeys();
        keys->start();
        ASSERT_TRUE(waitForState(*keys, State::Started));
        EXPECT_TRUE(keys->canPost());
    }
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")),
              QStringList{QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=none")});
    EXPECT_EQ(settings->value(tokenKey).toString(), QStringLiteral("restore-1"));
    // Going away gives the session back.
    EXPECT_FALSE(portal.waitForLine(QStringLiteral("SESSION_CLOSED_BY_CLIENT")).isEmpty());

    auto again = makeKeys();
    again->start();
    ASSERT_TRUE(waitForState(*again, State::Started));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")).value(1),
              QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=restore-1"));
    // Tokens are single-use: the new one replaces it.
    EXPECT_EQ(settings->value(tokenKey).toString(), QStringLiteral("restore-2"));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("restore-"))) << line.toStdString();
    }
    EXPECT_EQ(portal.violations(), QStringList());
}

TEST_F(PortalRemoteDesktopTest, PostsControlVAndControlShiftVAsKeysyms)
{
    ASSERT_TRUE(portal.start());
    auto keys = makeKeys();
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));

    const struct {
        bool withShift;
        QStringList expected;
    } cases[] = {
        {false,
         {QStringLiteral("KEY keysym=0xffe3 state=1"), QStringLiteral("KEY keysym=0x76 state=1"),
          QStringLiteral("KEY keysym=0x76 state=0"), QStringLiteral("KEY keysym=0xffe3 state=0")}},
        {true,
         {QStringLiteral("KEY keysym=0xffe3 state=1"), QStringLiteral("KEY keysym=0xffe1 state=1"),
          QStringLiteral("KEY keysym=0x76 state=1"), QStringLiteral("KEY keysym=0x76 state=0"),
          QStringLiteral("KEY keysym=0xffe1 state=0"), QStringLiteral("KEY keysym=0xffe3 state=0")}},
    };
    QStringList all;
    for (const auto& c : cases) {
        EXPECT_TRUE(keys->postPaste(c.withShift));
        all += c.expected;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return portal.linesStartingWith(QStringLiteral("KEY")).size() == all.size(); }, 3000));
    }
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")), all);
    EXPECT_EQ(portal.violations(), QStringList());
}

TEST_F(PortalRemoteDesktopTest, NothingIsClaimedAsPostedBeforeTheSessionStarts)
{
    // The Start dialog is still up: no Response yet.
    ASSERT_TRUE(portal.start({QStringLiteral("--start"), QStringLiteral("silent")}));
    auto keys = makeKeys();
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(false));
    keys->start();
    ASSERT_FALSE(portal.waitForLine(QStringLiteral("START")).isEmpty());
    EXPECT_EQ(keys->state(), State::Starting);
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(true));
    ASSERT_TRUE(waitForState(*keys, State::Failed));
    EXPECT_FALSE(keys->postPaste(false));
    QTest::qWait(150);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")), QStringList());
    EXPECT_FALSE(settings->contains(tokenKey));
}

struct StartCase {
    const char* name;
    QStringList arguments;
    State outcome;
    QString logged;
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class PortalRemoteDesktopStartTest : public PortalRemoteDesktopTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PortalRemoteDesktopStartTest, FailsHonestlyAndStoresNothing)
{
    const StartCase& c = GetParam();
    ASSERT_TRUE(portal.start(c.arguments));
    auto keys = makeKeys();
    keys->start();
    ASSERT_TRUE(waitForState(*keys, c.outcome, 4000)) << static_cast<int>(keys->state());
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(false));
    EXPECT_FALSE(settings->contains(tokenKey));
    bool found = false;
    for (const QString& line : log.lines()) {
        found = found || line.contains(c.logged);
    }
    EXPECT_TRUE(found) << log.lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Portal, PortalRemoteDesktopStartTest,
    ::testing::Values(StartCase{"UserDeclines",
                                {QStringLiteral("--start"), QStringLiteral("deny")},
                                State::Refused,
                                QStringLiteral("the user declined keyboard access")},
                      StartCase{"NoKeyboardGranted",
                                {QStringLiteral("--no-keyboard")},
                                State::Failed,
                                QStringLiteral("started without a keyboard")},
                      StartCase{"GarbageResults",
                                {QStringLiteral("--start"), QStringLiteral("garbage")},
                                State::Failed,
                                QStringLiteral("started without a keyboard")},
                      StartCase{"SelectNeverAnswered",
                                {QStringLiteral("--select"), QStringLiteral("no-reply")},
                                State::Failed,
                                QStringLiteral("selecting the keyboard failed: org.freedesktop.DBus.Error.NoReply")},
                      StartCase{"CreateWithoutResponse",
                                {QStringLiteral("--create"), QStringLiteral("silent")},
                                State::Failed,
                                QStringLiteral("unavailable: the portal did not answer in time")}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

TEST_F(PortalRemoteDesktopTest, ATokenThatCouldNotHaveComeFromAPortalIsNotSent)
{
    ASSERT_TRUE(portal.start());
    for (const QString& stored : {QStringLiteral("two words"), QStringLiteral("line\nbreak"),
                                  QString(PortalRemoteDesktopKeys::maxTokenLength + 1, QLatin1Char('x'))}) {
        settings->setValue(tokenKey, stored);
        auto keys = makeKeys();
        keys->start();
        ASSERT_TRUE(waitForState(*keys, State::Started));
    }
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")),
              QStringList(3, QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=none")));
}

TEST_F(PortalRemoteDesktopTest, SessionClosedByTheDesktopIsReopenedWithTheStoredTokenButNotInALoop)
{
    ASSERT_TRUE(portal.start());
    auto keys = makeKeys();
    QList<State> states;
    bool postableWhenIdle = true;
    QObject::connect(keys.get(), &PortalRemoteDesktopKeys::stateChanged, keys.get(), [&](State state) {
        states.append(state);
        if (state == State::Idle) {
            postableWhenIdle = keys->canPost();
        }
    });
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));

    ASSERT_TRUE(portal.control(QStringLiteral("CloseSessions")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 5 && keys->state() == State::Started; }, 5000));
    EXPECT_EQ(states, (QList<State>{State::Starting, State::Started, State::Idle, State::Starting, State::Started}));
    EXPECT_FALSE(postableWhenIdle);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")).value(1),
              QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=restore-1"));
    EXPECT_TRUE(keys->postPaste(false));

    // Closed again at once: left closed, nothing posted, no third session.
    ASSERT_TRUE(portal.control(QStringLiteral("CloseSessions")));
    ASSERT_TRUE(waitForState(*keys, State::Idle));
    QTest::qWait(200);
    EXPECT_EQ(keys->state(), State::Idle);
    EXPECT_FALSE(keys->canPost());
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 2);
    EXPECT_EQ(portal.violations(), QStringList());
}

} // namespace
