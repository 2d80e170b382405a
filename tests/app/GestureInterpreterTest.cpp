// What every press, release and Escape means, for every hotkey choice, in every dictation state.
#include "app/GestureInterpreter.h"

#include <gtest/gtest.h>

void PrintTo(const GestureInterpreter::Decision& decision, std::ostream* out)
{
    static const char* const names[] = {"ignore", "begin", "beginLatched", "latch", "finish", "cancel"};
    *out << names[static_cast<int>(decision.action)] << (decision.traced ? " (traced)" : " (untraced)");
}

namespace {

using Gesture = GestureInterpreter::Gesture;
using Action = GestureInterpreter::Action;
using Decision = GestureInterpreter::Decision;

// Written into the trace as a press or a release, or not.
Decision T(Action action)
{
    return {action, true};
}
Decision U(Action action)
{
    return {action, false};
}

const Action ignore = Action::Ignore;
const Action begin = Action::Begin;
const Action beginLatched = Action::BeginLatched;
const Action latch = Action::Latch;
const Action finish = Action::Finish;
const Action cancel = Action::Cancel;

struct GestureRow {
    HotkeyChoice choice;
    Gesture gesture;
    double held; // seconds the recording has run
    // The decision in each state: idle, recording, latched, processing.
    Decision idle;
    Decision recording;
    Decision latched;
    Decision processing;
};

const char* gestureName(Gesture gesture)
{
    switch (gesture) {
    case Gesture::Press:
        return "Press";
    case Gesture::Release:
        return "Release";
    case Gesture::Escape:
        return "Escape";
    case Gesture::Resume:
        return "Resume";
    }
    return "?";
}

void PrintTo(const GestureRow& row, std::ostream* out)
{
    *out << HotkeyChoices::rawValue(row.choice).toStdString() << " " << gestureName(row.gesture) << " held "
         << row.held;
}

std::string rowName(const ::testing::TestParamInfo<GestureRow>& info)
{
    const GestureRow& row = info.param;
    std::string name = HotkeyChoices::rawValue(row.choice).toStdString() + gestureName(row.gesture);
    if (row.gesture == Gesture::Release) {
        name += "After" + std::to_string(int(row.held * 1000)) + "ms";
    }
    return name;
}

class GestureTable : public ::testing::TestWithParam<GestureRow> {};

TEST_P(GestureTable, DecidesByChoiceGestureAndState)
{
    const GestureRow& row = GetParam();
    const auto decide = [&row](DictationState state) {
        return GestureInterpreter::decide(row.choice, row.gesture, state, row.held);
    };
    EXPECT_EQ(decide(DictationState::Idle), row.idle) << "idle";
    EXPECT_EQ(decide(DictationState::Recording), row.recording) << "recording";
    EXPECT_EQ(decide(DictationState::LatchedRecording), row.latched) << "latched";
    EXPECT_EQ(decide(DictationState::Processing), row.processing) << "processing";
}

constexpr double quick = 0.449; // just under the latch threshold
constexpr double held = 0.45;   // the threshold itself holds

using C = HotkeyChoice;
using G = Gesture;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryChoice, GestureTable,
    ::testing::Values(
        //          choice               gesture     held   idle                 recording     latched       processing
        // Right Super is tapped: the first tap latches, the next one finishes, releases mean nothing.
        GestureRow{C::RightSuper,      G::Press,   0,     T(beginLatched),     U(finish),    U(finish),    T(ignore)},
        GestureRow{C::RightSuper,      G::Release, quick, U(ignore),           U(ignore),    U(ignore),    U(ignore)},
        GestureRow{C::RightSuper,      G::Release, held,  U(ignore),           U(ignore),    U(ignore),    U(ignore)},
        GestureRow{C::RightSuper,      G::Escape,  0,     U(ignore),           U(cancel),    U(cancel),    U(ignore)},
        GestureRow{C::RightSuper,      G::Resume,  0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        // Right Alt is held: every release finishes, however short; a second press never latches.
        GestureRow{C::RightAlt,        G::Press,   0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        GestureRow{C::RightAlt,        G::Release, quick, T(ignore),           T(finish),    T(finish),    T(ignore)},
        GestureRow{C::RightAlt,        G::Release, held,  T(ignore),           T(finish),    T(finish),    T(ignore)},
        GestureRow{C::RightAlt,        G::Escape,  0,     U(ignore),           U(cancel),    U(cancel),    U(ignore)},
        GestureRow{C::RightAlt,        G::Resume,  0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        // The Space chords are held, and a quick tap latches.
        GestureRow{C::AltSpace,        G::Press,   0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        GestureRow{C::AltSpace,        G::Release, quick, T(ignore),           T(latch),     T(finish),    T(ignore)},
        GestureRow{C::AltSpace,        G::Release, held,  T(ignore),           T(finish),    T(finish),    T(ignore)},
        GestureRow{C::AltSpace,        G::Escape,  0,     U(ignore),           U(cancel),    U(cancel),    U(ignore)},
        GestureRow{C::AltSpace,        G::Resume,  0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        GestureRow{C::ControlSpace,    G::Press,   0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        GestureRow{C::ControlSpace,    G::Release, quick, T(ignore),           T(latch),     T(finish),    T(ignore)},
        GestureRow{C::ControlSpace,    G::Release, held,  T(ignore),           T(finish),    T(finish),    T(ignore)},
        GestureRow{C::ControlSpace,    G::Escape,  0,     U(ignore),           U(cancel),    U(cancel),    U(ignore)},
        GestureRow{C::ControlSpace,    G::Resume,  0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        GestureRow{C::SuperShiftSpace, G::Press,   0,     T(begin),            T(ignore),    T(finish),    T(ignore)},
        GestureRow{C::SuperShiftSpace, G::Release, quick, T(ignore),           T(latch),     T(finish),    T(ignore)},
        GestureRow{C::SuperShiftSpace, G::Release, held,  T(ignore),           T(finish),    T(finish),    T(ignore)},
        GestureRow{C::SuperShiftSpace, G::Escape,  0,     U(ignore),           U(cancel),    U(cancel),    U(ignore)},
        GestureRow{C::SuperShiftSpace, G::Resume,  0,     T(begin),            T(ignore),    T(finish),    T(ignore)}),
    rowName);
// clang-format on

} // namespace
