#pragma once

#include <QString>
#include <functional>
#include <optional>

// The input-method way into the focused field: our fcitx5 add-on, which commits text the way typed
// text arrives. Contexts are named by an opaque id; "" means no input context has the focus.
// The questions are answered later on the GUI thread (or before the call returns when the answer
// is known at once), each within the path's deadline; nothing waits for the input method.
class InputMethodPath {
public:
    enum class Availability {
        Ready,        // fcitx5 runs with the add-on
        AddonMissing, // fcitx5 runs without it (not installed, or fcitx5 not restarted since)
        NotRunning,   // no fcitx5 on the session bus
    };

    enum class CommitResult {
        Committed,
        FocusChanged, // another context (or none) has the focus now; nothing was committed
        Refused,      // the add-on refused the text
        Unavailable,  // no answer: fcitx5 or the add-on is gone, or it did not answer in time
    };

    // The focused context's id, "" when none has the focus; nothing when the path is unavailable.
    using ContextAnswer = std::function<void(const std::optional<QString>& context)>;
    using TextAnswer = std::function<void(const QString& text)>;
    using CommitAnswer = std::function<void(CommitResult result)>;

    virtual ~InputMethodPath() = default;
    // Waits for the answers (each up to the path's deadline): for a worker thread (the settings
    // page asks on one), never the GUI thread.
    virtual Availability availability() = 0;
    virtual void focusedContext(ContextAnswer answer) = 0;
    // The context that had the focus last, focused now or not ("" for none): the field a held
    // hotkey's key grab has taken the focus from for the moment.
    virtual void recentContext(TextAnswer answer) = 0;
    // The program of the focused context as its client names itself ("" when unknown); where no
    // window class can be read (Wayland), this tells a terminal.
    virtual void focusedProgram(TextAnswer answer) = 0;
    // Commits into the focused context only while it is the expected one.
    virtual void commit(const QString& text, const QString& expectedContext, CommitAnswer answer) = 0;
    // Shows text as pre-edit in the expected context; "" clears it. Does not wait for an answer.
    virtual void setPreedit(const QString& text, const QString& expectedContext) = 0;
};
