#pragma once

// Where the one dictation that can be in progress stands, as the coordinator reports it to those
// who only watch (the control channels, the tray).
enum class DictationState {
    Idle,
    Recording,        // held hotkey, or a chord tap not yet known to be one
    LatchedRecording, // recording goes on until the next press
    Processing,       // waiting for the transcript, the polish or the paste decision
};

// What came of a request to paste the newest dictation again.
enum class PasteLastResult {
    Pasted,
    Busy,           // a dictation records or is processed
    NothingToPaste, // no record has text
    NotDelivered,   // the text is on the clipboard, but the paste did not happen
};
