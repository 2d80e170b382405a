#pragma once

#include <QString>

// What the floating overlay card shows. The coordinator decides the phase, the overlay draws it.
class OverlayPhase {
public:
    enum class Kind { Recording, RecordingLocked, Transcribing, Success, Error, Cancelled, Notice };

    // note: said instead of the usual hint, e.g. that the recording is about to end by itself.
    static OverlayPhase recording(QString note = {}) { return OverlayPhase(Kind::Recording, std::move(note)); }
    static OverlayPhase recordingLocked(QString note = {})
    {
        return OverlayPhase(Kind::RecordingLocked, std::move(note));
    }
    static OverlayPhase transcribing(QString text) { return OverlayPhase(Kind::Transcribing, std::move(text)); }
    static OverlayPhase success(QString text) { return OverlayPhase(Kind::Success, std::move(text)); }
    static OverlayPhase error(QString text) { return OverlayPhase(Kind::Error, std::move(text)); }
    static OverlayPhase cancelled() { return OverlayPhase(Kind::Cancelled); }
    // Something the user should know or do outside a dictation (the desktop is about to ask a
    // question, say).
    static OverlayPhase notice(QString text) { return OverlayPhase(Kind::Notice, std::move(text)); }

    Kind kind() const { return m_kind; }
    // The text carried by transcribing, success, error and notice, and the recording phases' note;
    // empty for the others.
    QString text() const { return m_text; }

    bool operator==(const OverlayPhase& other) const = default;

private:
    explicit OverlayPhase(Kind kind, QString text = {})
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    QString m_text;
};
