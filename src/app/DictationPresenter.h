#pragma once

#include "app/AppSection.h"
#include "app/Outcome.h"
#include "app/StatusLine.h"

#include <QString>

class DictationSettings;
class MainWindowPresenter;
class Overlay;
class StatusIndicator;

// What the user is shown of a dictation: the floating card, the one-line status under the
// settings page and the tray icon. The pipeline says what happened; every word of it is here.
class DictationPresenter {
public:
    static constexpr qsizetype previewLength = 45;
    static constexpr double successOverlaySeconds = 1.5;
    static constexpr double cancelledOverlaySeconds = 1.5;
    static constexpr double errorOverlaySeconds = 3.5;
    static constexpr double insertionErrorOverlaySeconds = 3.0;

    // How the text that was delivered came about, for the status line of a finished dictation.
    enum class PolishNote {
        None,          // polished and kept (or nothing to polish)
        NotConfigured, // no Ark key: the raw transcript
        Failed,        // the polish failed: the raw transcript
        Rejected,      // the polish changed too much: the raw transcript
    };

    // The status line is the settings model's; the components outlive the presenter.
    DictationPresenter(Overlay& overlay, DictationSettings& statusLine, StatusIndicator& tray);

    // The main window appears after start-up; until then presenting does nothing.
    void setMainWindow(MainWindowPresenter* mainWindow) { m_mainWindow = mainWindow; }

    // The messages kept with a failed history record.
    static QString tooShortRecord();
    static QString sessionEndedEarlyRecord();
    static QString quitRecord();
    static QString microphoneRefused();

    // Capture runs: the tray's recording look and the card, latched when the gesture already said so.
    // note: what the card says instead of its usual hint (an automatic end drawing near).
    void showRecording(bool latched, const QString& note = {});
    void showLatched(const QString& note = {});
    // The running recording's card with another note; the tray stays as it is.
    void showRecordingNote(bool latched, const QString& note);
    // The recording is over and being recognised.
    // The recording is finished and being recognised, then polished when a polish key is set.
    void showTranscribing(bool polishing);
    // The interim transcript while it is recognised.
    void showInterim(const QString& text);
    void showPolishing();
    void showIdle();
    // A recording too short to recognise leaves nothing on screen.
    void hideCard();
    void showCancelled();
    // Failures of the dictation: tray back to idle, the card and the status line say why.
    void showError(const QString& message);
    // Nothing can be recorded before the speech-service key is filled in.
    void askForSpeechKey();
    void showSaveFailure(const QString& message);
    void showCaptureNotice(const QString& text);

    // The card and status line for a dictation's text as insertion answered; captureNotice is a
    // microphone change during the dictation, said again so the result does not hide it.
    void showDictationResult(const QString& text, const ErrorDescription& error, PolishNote note,
                             const QString& polishError, bool copyOnly, const QString& captureNotice);
    // A paste that insertion answered as done and that did not happen after all.
    void showPasteNotDelivered(const QString& message);

    void showPasteLastBusy();
    void showNothingToPasteAgain();
    // Answers whether the text went out.
    bool showPasteLastResult(const QString& text, const ErrorDescription& error, bool copyOnly);

private:
    bool showInsertion(const QString& text, const ErrorDescription& error, const StatusLine& success);
    void present(AppSection section);

    Overlay& m_overlay;
    DictationSettings& m_statusLine;
    StatusIndicator& m_tray;
    MainWindowPresenter* m_mainWindow = nullptr;
};
