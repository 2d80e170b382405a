// When the desktop is asked for the paste keyboard and what the user is told about it: the card at
// start-up (at once on GNOME, whose words are known; elsewhere only once a question seems to be
// up), the status line from the settings page, and never over a dictation. Against
// tools/portal-substitute on the headless desktop's session bus.

#include "main/PasteKeysConsent.h"

#include "portal/PortalSubstituteProcess.h"
#include "support/TestEnvironment.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QDBusConnection>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using State = PortalRemoteDesktopKeys::State;
using Kind = OverlayPhase::Kind;
using Question = DesktopCapabilities::PasteKeysQuestion;

// Each test first starts the portal substitute with the behaviour it needs, then calls make() for
// the kind of desktop, then asks. Until make() has run, keys and consent are null.
class PasteKeysConsentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        ASSERT_TRUE(folder.isValid());
        // Created here rather than beside its declaration, so the folder is checked before a path
        // inside it is used.
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    // Builds the keys first, because the consent is constructed on top of them. The warm-up and
    // the deadlines are kept short so that a test does not have to wait long.
    void make(DesktopCapabilities::PasteKeysQuestion question)
    {
        PortalRemoteDesktopKeys::Policy policy;
        policy.asksEverySession = question == DesktopCapabilities::PasteKeysQuestion::GnomeEverySession;
        policy.warmUp = 10ms;
        keys = std::make_unique<PortalRemoteDesktopKeys>(QDBusConnection::sessionBus(), *settings, log, policy,
                                                         Portal::Deadlines{2000ms, 1500ms});
        consent = std::make_unique<PasteKeysConsent>(
            *keys, overlay, [this] { return overlayFree; }, question);
        // Cards for an Unknown desktop hang on this period: a question answered within 200 ms
        // should pass without one, and one still open after that gets explained.
        consent->setQuietPeriod(200ms);
    }

    // Reduces the recorded cards to their kinds in the order shown, so a test can check the
    // sequence without repeating the texts.
    QList<Kind> kindsShown() const
    {
        QList<Kind> kinds;
        for (const FakeOverlay::Shown& shown : overlay.shown) {
            kinds.append(shown.phase.kind());
        }
        return kinds;
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    RecordingDiagnosticLog log;
    FakeOverlay overlay;
    // Read anew at each call of the lambda in make(), so a test can take the overlay away halfway
    // through.
    bool overlayFree = true;
    PortalSubstituteProcess portal;
    std::unique_ptr<PortalRemoteDesktopKeys> keys;
    // Declared after keys and overlay, so it is destroyed before both of them.
    std::unique_ptr<PasteKeysConsent> consent;
};

TEST_F(PasteKeysConsentTest, OnGnomeTheCardExplainsTheDialogBeforeItComesAndThenSaysTheAnswer)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--no-restore-token")}));
    make(Question::GnomeEverySession);
    consent->askAtStartUp();
    // The test has not run the event loop since asking, so this card must come from the call
    // itself, ahead of any answer.
    ASSERT_EQ(overlay.shown.size(), 1u);
    EXPECT_EQ(overlay.shown.front().phase, OverlayPhase::notice(PasteKeysConsent::gnomeExplanation));
    // No time limit, because the user may need the explanation for as long as the dialog is open.
    // The answer's card below goes away after 3 seconds.
    EXPECT_EQ(overlay.shown.front().autoHideAfter, std::nullopt);
    // The sentence quotes the switch and the button the user has to find, so it is spelled out
    // here; comparing the card with the constant alone would let any wording pass.
    EXPECT_EQ(PasteKeysConsent::gnomeExplanation,
              QStringLiteral("GNOME 会询问是否允许声笺输入法模拟按键：请打开“允许远程交互”并点击“共享”。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::Started; }, 5000));
    ASSERT_EQ(overlay.shown.size(), 2u);
    EXPECT_EQ(overlay.shown.back().phase, OverlayPhase::success(QStringLiteral("已允许自动粘贴")));
    EXPECT_EQ(overlay.shown.back().autoHideAfter, std::optional(3.0));
}

TEST_F(PasteKeysConsentTest, ADeclinedQuestionSaysThatTextWillOnlyBeCopied)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--start"), QStringLiteral("deny")}));
    make(Question::GnomeEverySession);
    consent->askAtStartUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::Refused; }, 5000));
    // The refusal is a second card of kind Error after the explanation, not a change to the first.
    EXPECT_EQ(kindsShown(), (QList<Kind>{Kind::Notice, Kind::Error}));
    EXPECT_EQ(overlay.shown.back().phase.text(),
              QStringLiteral("未允许模拟按键：识别的文字会复制到剪贴板，需手动粘贴。"));
}

// KDE Plasma 5.27 asks nothing of an unsandboxed program: no card at all.
TEST_F(PasteKeysConsentTest, ADesktopThatAnswersAtOnceGetsNoCard)
{
    ASSERT_TRUE(portal.start());
    make(Question::Unknown);
    consent->askAtStartUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::Started; }, 5000));
    // Goes past the 200 ms quiet period, so a card still scheduled after the answer would show up
    // here.
    QTest::qWait(300);
    EXPECT_TRUE(overlay.shown.empty());
}

TEST_F(PasteKeysConsentTest, ElsewhereAQuestionStillOpenAfterAMomentIsExplained)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--start"), QStringLiteral("silent")}));
    make(Question::Unknown);
    consent->askAtStartUp();
    // Nothing may appear at once, as this desktop might answer without asking. The card is due
    // after the 200 ms quiet period, well inside the 2000 ms limit below.
    EXPECT_TRUE(overlay.shown.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.shown.empty(); }, 2000));
    EXPECT_EQ(overlay.shown.front().phase, OverlayPhase::notice(PasteKeysConsent::desktopExplanation));
}

// A dictation that began while the question was open owns the card: the answer does not cover it.
TEST_F(PasteKeysConsentTest, TheAnswerLeavesADictationsCardAlone)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--no-restore-token")}));
    make(Question::GnomeEverySession);
    consent->askAtStartUp();
    // Set after the explanation is up and before events run again, so the answer finds the overlay
    // taken.
    overlayFree = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::Started; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(kindsShown(), QList<Kind>{Kind::Notice});
    // Hiding the overlay would also take the dictation's card away, so the answer must not do that
    // either.
    EXPECT_EQ(overlay.hideCount, 0);
}

TEST_F(PasteKeysConsentTest, FromTheSettingsPageTheStatusLineExplainsAndAGrantedKeyboardIsNotAskedAgain)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--no-restore-token")}));
    make(Question::GnomeEverySession);
    EXPECT_EQ(consent->askFromSettings(), StatusLine::info(PasteKeysConsent::gnomeExplanation));
    EXPECT_TRUE(overlay.shown.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::Started; }, 5000));
    EXPECT_TRUE(overlay.shown.empty());
    EXPECT_EQ(consent->askFromSettings(), std::nullopt);
    // One session for two requests: the second call returned nullopt and did not go back to the
    // portal.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 1);
}

} // namespace
