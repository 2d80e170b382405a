#include "app/StartWindowGate.h"

#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// The desktop's word on the front window; confirmations are answered when the test says so.
class ScriptedFrontWindow final : public ActiveWindowClass {
public:
    WindowIdentity front;
    bool answerAtOnce = true;
    mutable std::vector<Confirmed> waiting;

    WindowIdentity activeWindow() const override { return front; }
    void confirmActiveWindow(Confirmed answer) const override
    {
        if (answerAtOnce) {
            answer(front);
        } else {
            waiting.push_back(std::move(answer));
        }
    }
    void answerWaiting()
    {
        for (Confirmed& answer : std::exchange(waiting, {})) {
            answer(front);
        }
    }
};

const WindowIdentity terminal{0x600001, QStringLiteral("foot")};
const WindowIdentity editor{0x800003, QStringLiteral("gedit")};

class StartWindowGateTest : public ::testing::Test {
protected:
    ScriptedFrontWindow desktop;
    RecordingDiagnosticLog log;
    QList<std::optional<AppSection>> shown;
    StartWindowGate gate{desktop, [this](std::optional<AppSection> page) { shown << page; }, log};

    void settle() { QCoreApplication::processEvents(); }
};

struct FrontRow {
    const char* name;
    WindowIdentity atStart;
    WindowIdentity atShowing;
    bool shown;
};

class StartWindowFrontTest : public StartWindowGateTest, public ::testing::WithParamInterface<FrontRow> {};

// Held back only when the desktop names a window other than the one in front at the start. The
// front changes between the request and the showing, as when a busy machine made it come late.
TEST_P(StartWindowFrontTest, ShowsUnlessTheUserTurnedToAnotherWindow)
{
    const FrontRow& row = GetParam();
    desktop.front = row.atStart;
    gate.noteStart();
    gate.showOnce(AppSection::Settings);
    desktop.front = row.atShowing;
    EXPECT_TRUE(shown.isEmpty()) << "shown before the event loop turned";
    settle();

    EXPECT_EQ(shown,
              row.shown ? QList<std::optional<AppSection>>{AppSection::Settings} : QList<std::optional<AppSection>>{});
    EXPECT_FALSE(gate.pending());
    EXPECT_EQ(log.lines().filter(QStringLiteral("main window held back")).size(), row.shown ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartWindowFrontTest,
    ::testing::Values(
        FrontRow{"sameWindow", terminal, terminal, true}, FrontRow{"anotherWindow", terminal, editor, false},
        FrontRow{"nothingAtStartThenAWindow", {}, editor, false}, FrontRow{"theDesktopSaysNothing", {}, {}, true},
        FrontRow{"frontGoneSinceTheStart", terminal, {}, true},
        FrontRow{"aNewWindowWithTheIdOfOneGoneAtTheStart", WindowIdentity{editor.id, QString()}, editor, false},
        FrontRow{"oneOfOursWithTheIdOfOneGoneAtTheStart", WindowIdentity{editor.id, QString()},
                 WindowIdentity{editor.id, QStringLiteral("voxmere"), false, true}, true},
        FrontRow{"oneOfOursInFront", terminal, WindowIdentity{0x900001, QStringLiteral("voxmere"), false, true}, true}),
    [](const ::testing::TestParamInfo<FrontRow>& row) { return std::string(row.param.name); });

// A second showing asked for while the first waits is the same showing, on the page asked last.
TEST_F(StartWindowGateTest, ShowsOnceWhateverIsAskedMeanwhile)
{
    desktop.front = terminal;
    gate.noteStart();
    gate.showOnce(AppSection::History);
    gate.showOnce(AppSection::Settings);
    gate.showOnce(std::nullopt);
    settle();
    gate.showOnce(AppSection::Vocabulary);
    settle();
    EXPECT_EQ(shown, QList<std::optional<AppSection>>{AppSection::Settings});
}

// The desktop answers about the start only after the showing was ready: the decision waits for
// that answer instead of taking "nothing known" for the start.
TEST_F(StartWindowGateTest, WaitsForTheDesktopsAnswerAboutTheStart)
{
    desktop.answerAtOnce = false;
    desktop.front = terminal;
    gate.noteStart();
    gate.showOnce(std::nullopt);
    settle();
    desktop.answerWaiting(); // the start's question and the showing's, both about the terminal
    settle();
    EXPECT_EQ(shown, QList<std::optional<AppSection>>{std::nullopt});
}

} // namespace
