#include "app/CompositeHotkeySource.h"
#include "control/ControlCommands.h"
#include "control/ControlHotkeySource.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

CompositeHotkeySource::Callbacks recordInto(QStringList& events)
{
    return {[&events] { events.append(QStringLiteral("pressed")); },
            [&events] { events.append(QStringLiteral("released")); },
            [&events] { events.append(QStringLiteral("cancel")); }};
}

// The control commands as the coordinator hears them: through the composite hotkey.
struct ControlHotkey {
    ControlHotkey()
    {
        hotkey.add(HotkeySourceKind::ControlCommands, source);
        hotkey.setCallbacks(recordInto(events));
    }
    ControlHotkeySource source;
    CompositeHotkeySource hotkey;
    QStringList events;
};

// ---- The control source: what each command sequence tells the coordinator ----

struct CommandRow {
    const char* name;
    // p press, r release, t toggle, c cancel, e cancel enabled, d cancel disabled, s stop, S start,
    // | the event loop runs
    const char* steps;
    QStringList expected;
};

void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

class ControlSourceSequence : public ::testing::TestWithParam<CommandRow> {};

TEST_P(ControlSourceSequence, ReportsWhatTheKeyboardWouldAndDropsWhatItWouldNot)
{
    ControlHotkey control;
    ControlHotkeySource& source = control.source;
    CompositeHotkeySource& hotkey = control.hotkey;
    const QStringList& events = control.events;
    ASSERT_TRUE(hotkey.start(HotkeyChoice::RightSuper).isListening(HotkeySourceKind::ControlCommands))
        << "nothing has to be granted";
    qsizetype delivered = 0;
    for (const char* step = GetParam().steps; *step != '\0'; ++step) {
        switch (*step) {
        case 'p':
            source.press();
            break;
        case 'r':
            source.release();
            break;
        case 't':
            source.toggle();
            break;
        case 'c':
            source.cancel();
            break;
        case 'e':
            hotkey.setCancelEnabled(true);
            break;
        case 'd':
            hotkey.setCancelEnabled(false);
            break;
        case 's':
            hotkey.stop();
            break;
        case 'S':
            hotkey.start(HotkeyChoice::RightSuper);
            break;
        case '|':
            QCoreApplication::processEvents();
            delivered = events.size();
            break;
        }
        EXPECT_EQ(events.size(), delivered) << "never called from inside the command's own handling";
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(events, GetParam().expected);
}

const QString P = QStringLiteral("pressed");
const QString R = QStringLiteral("released");
const QString C = QStringLiteral("cancel");

INSTANTIATE_TEST_SUITE_P(Commands, ControlSourceSequence,
                         ::testing::Values(CommandRow{"toggleIsATap", "t", {P, R}},
                                           CommandRow{"twoTogglesAreTwoTaps", "tt", {P, R, P, R}},
                                           CommandRow{"holdThenLetGo", "pr", {P, R}},
                                           CommandRow{"releaseWithoutPressIsHarmless", "rr", {}},
                                           CommandRow{"secondPressIsDropped", "ppr", {P, R}},
                                           CommandRow{"toggleWhileHeldOnlyReleases", "pt", {P, R}},
                                           CommandRow{"cancelOutsideARecordingIsDropped", "c", {}},
                                           CommandRow{"cancelDuringARecordingIsEscape", "pec", {P, C}},
                                           CommandRow{"cancelAfterTheRecordingIsDropped", "pedc", {P}},
                                           CommandRow{"stoppedSourceHearsNothing", "sptc", {}},
                                           CommandRow{"restartForgetsAHeldPressAndCancel", "p|esSrc", {P}},
                                           CommandRow{"stopDropsWhatIsStillQueued", "ps", {}}),
                         [](const ::testing::TestParamInfo<CommandRow>& row) { return std::string(row.param.name); });

// ---- Commands and the state they report ----

TEST(ControlCommandsTest, StateWordIsAnnouncedOnlyWhenItSettlesOnANewWord)
{
    ControlHotkeySource source;
    ControlCommands commands(source, {});
    QSignalSpy changes(&commands, &ControlCommands::stateChanged);
    EXPECT_EQ(commands.state(), QStringLiteral("idle"));

    const auto settle = [&commands](std::initializer_list<DictationState> states) {
        for (const DictationState state : states) {
            commands.setState(state);
        }
        QCoreApplication::processEvents();
    };
    using State = DictationState;
    settle({State::Recording});
    EXPECT_EQ(commands.state(), QStringLiteral("recording"));
    settle({State::LatchedRecording}); // still recording to the user
    // A finished recording is stored (idle for a moment) and then processed, in one go.
    settle({State::Idle, State::Processing});
    settle({State::Idle});
    settle({State::Idle});
    // Out and back within one event: nothing happened as far as a watcher can tell.
    settle({State::Recording, State::Idle});

    QStringList seen;
    for (const QList<QVariant>& change : changes) {
        seen.append(change.at(0).toString());
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("recording"), QStringLiteral("processing"), QStringLiteral("idle")}));
}

TEST(ControlCommandsTest, AnswersAndActions)
{
    ControlHotkey control;
    ControlHotkeySource& source = control.source;
    const QStringList& events = control.events;
    control.hotkey.start(HotkeyChoice::RightSuper);
    int activations = 0;
    int pastes = 0;
    ControlCommands commands(source, {[&activations] { ++activations; },
                                      [&pastes] {
                                          ++pastes;
                                          return QByteArray();
                                      },
                                      {},
                                      {}});
    commands.setState(DictationState::Processing);

    EXPECT_EQ(commands.answer(ControlCommand::Status), QByteArrayLiteral("ok processing\n"));
    EXPECT_EQ(commands.answer(ControlCommand::Press), QByteArrayLiteral("ok\n"));
    EXPECT_EQ(commands.answer(ControlCommand::Release), QByteArrayLiteral("ok\n"));
    EXPECT_EQ(commands.answer(ControlCommand::PasteLast), QByteArrayLiteral("ok\n"));
    EXPECT_EQ(commands.answer(ControlCommand::Activate), QByteArrayLiteral("ok\n"));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (QStringList{P, R}));
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(activations, 1);

    // Without a way to paste again the command says so rather than claiming it was done.
    ControlCommands bare(source, {});
    EXPECT_EQ(bare.answer(ControlCommand::PasteLast), QByteArrayLiteral("error unavailable\n"));
}

// A paste again that waits for another program is answered with how it ended, not "under way";
// every other command answers at once as before.
TEST(ControlCommandsTest, APasteAgainIsAnsweredWhenItHasEnded)
{
    ControlHotkey control;
    control.hotkey.start(HotkeyChoice::RightSuper);
    ControlCommands::Reply pending;
    ControlCommands commands(control.source,
                             {{},
                              [] { return QByteArray(); },
                              {},
                              [&pending](ControlCommands::Reply reply) { pending = std::move(reply); }});
    QByteArrayList answers;
    const auto collect = [&answers](const QByteArray& answer) { answers.append(answer); };

    commands.answerWhenDone(ControlCommand::PasteLast, collect);
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(pending);
    pending(QByteArrayLiteral("not-delivered"));
    commands.answerWhenDone(ControlCommand::Status, collect);
    EXPECT_EQ(answers, (QByteArrayList{"error not-delivered\n", "ok idle\n"}));

    // Without the waiting form the plain answer stands.
    ControlCommands plain(control.source, {{}, [] { return QByteArrayLiteral("busy"); }, {}, {}});
    plain.answerWhenDone(ControlCommand::PasteLast, collect);
    EXPECT_EQ(answers.last(), QByteArrayLiteral("error busy\n"));
}

// A command that cannot be carried out says why on its answer line, and a refused start never
// reaches the hotkey.
TEST(ControlCommandsTest, RefusalsTravelOnTheAnswerLine)
{
    ControlHotkey control;
    control.hotkey.start(HotkeyChoice::RightSuper);
    ControlHotkeySource& source = control.source;
    QStringList& events = control.events;
    QByteArray startRefusal = "not-configured";
    QByteArray pasteRefusal = "nothing-to-paste";
    ControlCommands commands(
        source, {{}, [&pasteRefusal] { return pasteRefusal; }, [&startRefusal] { return startRefusal; }, {}});

    EXPECT_EQ(commands.answer(ControlCommand::Toggle), QByteArrayLiteral("error not-configured\n"));
    EXPECT_EQ(commands.answer(ControlCommand::Press), QByteArrayLiteral("error not-configured\n"));
    EXPECT_EQ(commands.answer(ControlCommand::Release), QByteArrayLiteral("ok\n")) << "nothing to refuse";
    EXPECT_EQ(commands.answer(ControlCommand::PasteLast), QByteArrayLiteral("error nothing-to-paste\n"));
    pasteRefusal = "busy";
    EXPECT_EQ(commands.answer(ControlCommand::PasteLast), QByteArrayLiteral("error busy\n"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());

    // Once it may start, it starts; and the release of a held press is never refused, whatever
    // the refusal says meanwhile.
    startRefusal.clear();
    EXPECT_EQ(commands.answer(ControlCommand::Press), QByteArrayLiteral("ok\n"));
    startRefusal = "not-configured";
    EXPECT_EQ(commands.answer(ControlCommand::Toggle), QByteArrayLiteral("ok\n"));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (QStringList{P, R}));

    // A restart (settings saved) forgets a press whose release never came: the next start is
    // judged again.
    startRefusal.clear();
    EXPECT_EQ(commands.answer(ControlCommand::Press), QByteArrayLiteral("ok\n"));
    control.hotkey.start(HotkeyChoice::RightSuper);
    startRefusal = "not-configured";
    EXPECT_EQ(commands.answer(ControlCommand::Toggle), QByteArrayLiteral("error not-configured\n"));
}

} // namespace
