// Several hotkey sources as one: what the coordinator hears of what each source says, and what each
// source answered to a start.
#include "app/CompositeHotkeySource.h"

#include "support/fakes/PipelineFakes.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Signal = HotkeySource::Signal;
using Status = HotkeySource::Status;

const QString P = QStringLiteral("pressed");
const QString R = QStringLiteral("released");
const QString C = QStringLiteral("cancel");

class CompositeTest : public ::testing::Test {
protected:
    CompositeTest()
    {
        composite.addKeyboard(keyboard);
        composite.add(HotkeySourceKind::ControlCommands, control);
        composite.add(HotkeySourceKind::GlobalShortcutsPortal, portal);
        composite.setCallbacks(
            {[this] { events.append(P); }, [this] { events.append(R); }, [this] { events.append(C); }});
    }

    FakeHotkeySource keyboard;
    FakeHotkeySource control;
    FakeHotkeySource portal;
    CompositeHotkeySource composite;
    QStringList events;
};

// Steps: k, c, p = the keyboard, the control commands, the portal, followed by + (pressed),
// - (released) or x (cancel); E / D enable / disable cancelling; X clears the press; S stops;
// T starts again; | lets the event loop run. The loop runs once more at the end.
struct MergeRow {
    const char* name;
    const char* steps;
    QStringList expected;
};

void PrintTo(const MergeRow& row, std::ostream* out)
{
    *out << row.name;
}

class Merging : public CompositeTest, public ::testing::WithParamInterface<MergeRow> {};

TEST_P(Merging, TheCoordinatorHearsExactlyThis)
{
    for (const QString& step : QString::fromLatin1(GetParam().steps).split(QLatin1Char(' '))) {
        const qsizetype before = events.size();
        const char what = step.at(0).toLatin1();
        if (what == '|') {
            QCoreApplication::processEvents();
            continue;
        }
        if (step.size() == 2) {
            FakeHotkeySource& source = what == 'k' ? keyboard : what == 'c' ? control : portal;
            const char signal = step.at(1).toLatin1();
            source.report(signal == '+' ? Signal::Pressed : signal == '-' ? Signal::Released : Signal::Cancel);
        } else if (what == 'E' || what == 'D') {
            composite.setCancelEnabled(what == 'E');
        } else if (what == 'X') {
            composite.clearPressed();
        } else if (what == 'S') {
            composite.stop();
        } else if (what == 'T') {
            composite.start(HotkeyChoice::AltSpace);
        } else {
            FAIL() << "unknown step " << step.toStdString();
        }
        EXPECT_EQ(events.size(), before) << "delivered from inside the source's report: " << step.toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Merging,
    ::testing::Values(MergeRow{"keyboardAlone", "k+ k-", {P, R}}, MergeRow{"controlAlone", "c+ c-", {P, R}},
                      MergeRow{"portalAlone", "p+ p-", {P, R}}, MergeRow{"repeatsAreOnePress", "k+ k+ | k+ k-", {P, R}},
                      MergeRow{"releasesWithoutAPressAreDropped", "k- c- p-", {}},
                      MergeRow{"secondReleaseIsDropped", "c+ c- c-", {P, R}},
                      MergeRow{"controlCannotEndAHeldKey", "k+ c+ c- k-", {P, R}},
                      MergeRow{"keyCannotEndAControlHold", "c+ k+ k- c-", {P, R}},
                      MergeRow{"portalCannotEndAHeldKey", "k+ p+ p- | k-", {P, R}},
                      MergeRow{"strayReleaseFromTheOtherSource", "k+ c-", {P}},
                      // The control source's press was dropped while the key was down; its source is still down,
                      // so its next press is a repeat until it releases.
                      MergeRow{"aDroppedPressStillNeedsItsRelease", "k+ c+ k- c+ | c- c+ c-", {P, R, P, R}},
                      MergeRow{"cancelOnlyWhileEnabled", "kx cx px E kx | cx D kx cx", {C, C}},
                      MergeRow{"cancelNeedsNoPressOfItsOwn", "k+ E cx k-", {P, C, R}},
                      MergeRow{"clearForgetsThePress", "k+ | X c+ | k- c-", {P, P, R}},
                      MergeRow{"stopDropsWhatIsNotDeliveredYet", "k+ c+ S", {}},
                      MergeRow{"stopForgetsTheOwner", "c+ | S k+ k-", {P, P, R}},
                      MergeRow{"restartForgetsThePressAndCancelling", "c+ E | T c- cx c+", {P, P}},
                      MergeRow{"orderIsKeptAcrossSources", "k+ k- c+ c- p+ p-", {P, R, P, R, P, R}}),
    [](const ::testing::TestParamInfo<MergeRow>& row) { return std::string(row.param.name); });

TEST_F(CompositeTest, TheCallbacksOfTheMomentOfDeliveryAreUsed)
{
    keyboard.report(Signal::Pressed);
    composite.setCallbacks({}); // as a coordinator does when it goes
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CompositeTest, EscapeIsWatchedOnKeyboardsOnlyAndOnlyWhileCancelling)
{
    composite.setCancelEnabled(true);
    EXPECT_TRUE(keyboard.escapeWatched);
    EXPECT_FALSE(control.escapeWatched);
    EXPECT_FALSE(portal.escapeWatched);
    EXPECT_TRUE(composite.cancelEnabled());
    composite.setCancelEnabled(false);
    EXPECT_FALSE(keyboard.escapeWatched);
}

TEST_F(CompositeTest, EverySourceIsStartedAndAnswersForItself)
{
    keyboard.startResult = Status::Unavailable;
    keyboard.reachResult = {false, true};
    control.startResult = Status::Listening;
    control.reachResult = {true, true}; // not a keyboard to the composite: not reported
    portal.startResult = Status::Pending;

    const HotkeyStartReport started = composite.start(HotkeyChoice::ControlSpace);
    const QList<HotkeyStartReport::Entry> expected{
        {HotkeySourceKind::Keyboard, Status::Unavailable, {false, true}, {}},
        {HotkeySourceKind::ControlCommands, Status::Listening, {}, {}},
        {HotkeySourceKind::GlobalShortcutsPortal, Status::Pending, {}, {}},
    };
    EXPECT_EQ(started.entries, expected);
    EXPECT_FALSE(started.isListening(HotkeySourceKind::Keyboard))
        << "a control channel that always works must not hide a keyboard that does not";
    EXPECT_TRUE(started.isListening(HotkeySourceKind::ControlCommands));
    for (const FakeHotkeySource* source : {&keyboard, &control, &portal}) {
        EXPECT_EQ(source->choices, QList<HotkeyChoice>{HotkeyChoice::ControlSpace})
            << "the others are started all the same";
    }

    // The desktop answers later: the report follows, with the key it bound, and the start's answer
    // stays what it was.
    portal.current = Status::Listening;
    portal.boundResult = {QStringLiteral("Meta+Shift+Space"), true};
    EXPECT_TRUE(composite.report().isListening(HotkeySourceKind::GlobalShortcutsPortal));
    EXPECT_EQ(composite.report().find(HotkeySourceKind::GlobalShortcutsPortal)->binding, portal.boundResult);
    EXPECT_EQ(composite.report().find(HotkeySourceKind::Keyboard), expected.at(0));

    composite.stop();
    for (const HotkeyStartReport::Entry& entry : composite.report().entries) {
        EXPECT_EQ(entry.status, Status::Stopped);
    }
    EXPECT_EQ(keyboard.stopCount, 1);
    EXPECT_EQ(portal.stopCount, 1);
}

TEST(CompositeHotkeySourceTest, SourcesThatOutliveItStopCallingIt)
{
    FakeHotkeySource keyboard;
    {
        CompositeHotkeySource composite;
        composite.addKeyboard(keyboard);
        EXPECT_TRUE(keyboard.sink);
    }
    EXPECT_FALSE(keyboard.sink);
}

} // namespace
