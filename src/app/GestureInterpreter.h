#pragma once

#include "app/DictationState.h"
#include "app/HotkeyChoice.h"

// What a press, a release or Escape means for the one dictation, by the hotkey choice:
//
// | choice           | press                                           | release                           |
// |------------------|-------------------------------------------------|-----------------------------------|
// | right Super      | idle: begin, latched at once; recording: finish | ignored                           |
// | right Alt        | idle: begin; recording: ignored                 | finish                            |
// | the Space chords | idle: begin; latched: finish; recording: ignore | latched or held 0.45 s: finish;   |
// |                  |                                                 | sooner: latch, recording goes on  |
//
// A press while the text is processed is ignored; Escape cancels a recording for every choice.
// Pure: the caller says what happened and where the dictation stands, and carries the answer out.
class GestureInterpreter {
public:
    static constexpr double latchThresholdSeconds = 0.45;

    enum class Gesture {
        Press,
        Release,
        Escape,
        // A press that waited for the microphone permission goes on once it is granted. It is the
        // press of a held choice: the tap key's latch belonged to the original press.
        Resume,
    };

    enum class Action {
        Ignore,
        Begin,        // start recording
        BeginLatched, // start recording and latch it at once, if it started
        Latch,        // recording goes on until the next press
        Finish,       // stop recording and have it recognised
        Cancel,       // discard the recording
    };

    struct Decision {
        Action action = Action::Ignore;
        // The gesture goes into the diagnostic trace as a press or a release. The tap key's
        // finishing tap and its releases are not traced, nor is Escape.
        bool traced = false;
        bool operator==(const Decision&) const = default;
    };

    // heldSeconds: how long the current recording has run; read only for a chord's release.
    static Decision decide(HotkeyChoice choice, Gesture gesture, DictationState state, double heldSeconds);
};
