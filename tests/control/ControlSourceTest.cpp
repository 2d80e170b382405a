#include "control/CompositeHotkeySource.h"
#include "control/ControlCommands.h"
#include "control/ControlHotkeySource.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

HotkeySource::Callbacks recordInto(QStringList& events, const QString& prefix = {})
{
    return {[&events, prefix] { events.append(prefix + QStringLiteral("pressed")); },
            [&events, prefix] { events.append(prefix + QStringLiteral("released")); },
            [&events, prefix] { events.append(prefix + QStringLiteral("cancel")); }};
}

// ---- The control source: what each command sequence tells the coordinator ----

struct CommandRow {
    const char* name;
    // p press, r release, t toggle, c cancel, e cancel enabled, d cancel disabled, s stop, S start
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
    ControlHotkeySource source;
    QStringList events;
    source.setCallbacks(recordInto(events));
    ASSERT_TRUE(source.start()) << "nothing has to be granted";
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
            source.setCancelEnabled(true);
            break;
        case 'd':
            source.setCancelEnabled(false);
            break;
        case 's':
            source.stop();
            break;
        case 'S':
            source.start();
            break;
        }
    }
    EXPECT_TRUE(events.isEmpty()) << "never called from inside the command's own handling";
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
                                           CommandRow{"restartForgetsAHeldPressAndCancel", "pesSrc", {P}}),
                         [](const ::testing::TestParamInfo<CommandRow>& row) { return std::string(row.param.name); });

TEST(ControlSourceTest, QueuedCommandsNeverReachACoordinatorThatLetGo)
{
    ControlHotkeySource source;
    QStringList events;
    source.setCallbacks(recordInto(events));
    source.start();
    source.toggle();
    source.setCallbacks({}); // as the coordinator does when it goes
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
}

// ---- Several sources as one ----

// A source the test drives by hand; it records what the composite asks of it.
class ManualSource final : public HotkeySource {
public:
    bool startResult = true;
    QStringList calls;
    Callbacks callbacks;

    void setCallbacks(Callbacks given) override { callbacks = std::move(given); }
    void setChoice(HotkeyChoice choice) override
    {
        calls.append(QStringLiteral("choice ") + HotkeyChoices::rawValue(choice));
    }
    void clearPressed() override { calls.append(QStringLiteral("clear")); }
    bool start() override
    {
        calls.append(QStringLiteral("start"));
        return startResult;
    }
    void stop() override { calls.append(QStringLiteral("stop")); }
    void setCancelEnabled(bool enabled) override
    {
        calls.append(enabled ? QStringLiteral("cancel on") : QStringLiteral("cancel off"));
    }
};

struct MergeRow {
    const char* name;
    // "kp" keyboard pressed, "kr" keyboard released, "kc" keyboard cancel, "cp"/"cr"/"cc" the
    // control source; "x" clearPressed, "s" stop
    QStringList steps;
    QStringList expected;
};

void PrintTo(const MergeRow& row, std::ostream* out)
{
    *out << row.name;
}

class CompositeMerge : public ::testing::TestWithParam<MergeRow> {};

TEST_P(CompositeMerge, APressBelongsToTheSourceThatMadeIt)
{
    ManualSource keyboard;
    ManualSource control;
    CompositeHotkeySource composite({&keyboard, &control});
    QStringList events;
    composite.setCallbacks(recordInto(events));
    for (const QString& step : GetParam().steps) {
        if (step == QLatin1String("x")) {
            composite.clearPressed();
            continue;
        }
        if (step == QLatin1String("s")) {
            composite.stop();
            continue;
        }
        ManualSource& source = step.startsWith(QLatin1Char('k')) ? keyboard : control;
        const QChar what = step.at(1);
        if (what == QLatin1Char('p')) {
            source.callbacks.pressed();
        } else if (what == QLatin1Char('r')) {
            source.callbacks.released();
        } else {
            source.callbacks.cancel();
        }
    }
    EXPECT_EQ(events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Interleavings, CompositeMerge,
                         ::testing::Values(MergeRow{"keyboardAlone", {"kp", "kr"}, {P, R}},
                                           MergeRow{"controlAlone", {"cp", "cr"}, {P, R}},
                                           MergeRow{"controlCannotEndAHeldKey", {"kp", "cp", "cr", "kr"}, {P, R}},
                                           MergeRow{"keyCannotEndAControlHold", {"cp", "kp", "kr", "cr"}, {P, R}},
                                           MergeRow{"strayReleaseFromTheOtherSource", {"kp", "cr"}, {P}},
                                           MergeRow{"cancelFromEither", {"kp", "cc", "kc"}, {P, C, C}},
                                           MergeRow{"clearedPressLetsTheOtherPress", {"kp", "x", "cp"}, {P, P}},
                                           MergeRow{"stopForgetsTheOwner", {"cp", "s", "kp"}, {P, P}}),
                         [](const ::testing::TestParamInfo<MergeRow>& row) { return std::string(row.param.name); });

TEST(CompositeHotkeySourceTest, PassesEverySettingOnAndAnswersForTheKeyboard)
{
    ManualSource keyboard;
    ManualSource control;
    CompositeHotkeySource composite({&keyboard, &control});

    composite.setChoice(HotkeyChoice::AltSpace);
    composite.setCancelEnabled(true);
    composite.clearPressed();
    EXPECT_TRUE(composite.start());
    composite.stop();
    const QStringList expected{QStringLiteral("choice optionSpace"), QStringLiteral("cancel on"),
                               QStringLiteral("clear"), QStringLiteral("start"), QStringLiteral("stop")};
    EXPECT_EQ(keyboard.calls, expected);
    EXPECT_EQ(control.calls, expected);

    // The settings page reports on the keyboard: a control channel that always works must not
    // hide a keyboard that does not.
    keyboard.startResult = false;
    EXPECT_FALSE(composite.start());
    keyboard.calls.clear();
    control.calls.clear();
    EXPECT_FALSE(composite.start());
    EXPECT_EQ(control.calls, QStringList{QStringLiteral("start")}) << "the others are started all the same";
}

TEST(CompositeHotkeySourceTest, SourcesThatOutliveItStopCallingIt)
{
    ManualSource keyboard;
    {
        CompositeHotkeySource composite({&keyboard});
    }
    EXPECT_FALSE(keyboard.callbacks.pressed);
    EXPECT_FALSE(keyboard.callbacks.released);
    EXPECT_FALSE(keyboard.callbacks.cancel);
}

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
    ControlHotkeySource source;
    source.start();
    QStringList events;
    source.setCallbacks(recordInto(events));
    int activations = 0;
    int pastes = 0;
    ControlCommands commands(source, {[&activations] { ++activations; },
                                      [&pastes] {
                                          ++pastes;
                                          return QByteArray();
                                      },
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

// A command that cannot be carried out says why on its answer line, and a refused start never
// reaches the hotkey.
TEST(ControlCommandsTest, RefusalsTravelOnTheAnswerLine)
{
    ControlHotkeySource source;
    source.start();
    QStringList events;
    source.setCallbacks(recordInto(events));
    QByteArray startRefusal = "not-configured";
    QByteArray pasteRefusal = "nothing-to-paste";
    ControlCommands commands(source,
                             {{}, [&pasteRefusal] { return pasteRefusal; }, [&startRefusal] { return startRefusal; }});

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
}

} // namespace
