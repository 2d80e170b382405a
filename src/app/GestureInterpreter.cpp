#include "app/GestureInterpreter.h"

namespace {

using Action = GestureInterpreter::Action;
using Decision = GestureInterpreter::Decision;
using State = DictationState;

Decision traced(Action action)
{
    return {action, true};
}

Decision untraced(Action action)
{
    return {action, false};
}

bool isRecording(State state)
{
    return state == State::Recording || state == State::LatchedRecording;
}

// The press of every choice but the tap key.
Decision heldPress(State state)
{
    switch (state) {
    case State::Idle:
        return traced(Action::Begin);
    case State::LatchedRecording:
        return traced(Action::Finish);
    case State::Recording:
    case State::Processing:
        break;
    }
    return traced(Action::Ignore);
}

Decision press(HotkeyChoice choice, State state)
{
    if (choice != HotkeyChoice::RightSuper) {
        return heldPress(state);
    }
    if (isRecording(state)) {
        return untraced(Action::Finish);
    }
    return traced(state == State::Idle ? Action::BeginLatched : Action::Ignore);
}

Decision release(HotkeyChoice choice, State state, double heldSeconds)
{
    if (choice == HotkeyChoice::RightSuper) {
        return untraced(Action::Ignore);
    }
    if (!isRecording(state)) {
        return traced(Action::Ignore);
    }
    if (choice == HotkeyChoice::RightAlt || state == State::LatchedRecording ||
        heldSeconds >= GestureInterpreter::latchThresholdSeconds) {
        return traced(Action::Finish);
    }
    // A quick tap of a Space chord.
    return traced(Action::Latch);
}

} // namespace

GestureInterpreter::Decision GestureInterpreter::decide(HotkeyChoice choice, Gesture gesture, DictationState state,
                                                        double heldSeconds)
{
    switch (gesture) {
    case Gesture::Press:
        return press(choice, state);
    case Gesture::Release:
        return release(choice, state, heldSeconds);
    case Gesture::Escape:
        return untraced(isRecording(state) ? Action::Cancel : Action::Ignore);
    case Gesture::Resume:
        return heldPress(state);
    }
    return untraced(Action::Ignore);
}
