#pragma once

#include "app/AppSection.h"
#include "app/LatencyMeter.h"
#include "app/Outcome.h"
#include "app/StatusLine.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

class Clock;
class DiagnosticLog;
class DictationHistory;
class DictationSettings;
class HotkeySource;
class Inserter;
class MainWindowPresenter;
class MicrophonePermission;
class Overlay;
class PolishAcceptance;
class PolishClient;
class RecognitionClient;
class Recorder;
class StatusIndicator;
class VocabularySource;

// The components the coordinator drives. They outlive the coordinator.
struct CoordinatorComponents {
    DictationSettings& settings;
    Recorder& recorder;
    RecognitionClient& recognizer;
    PolishClient& polisher;
    const PolishAcceptance& polishAcceptance;
    Inserter& inserter;
    DictationHistory& history;
    const VocabularySource& vocabulary;
    Overlay& overlay;
    // The coordinator takes the source's three callbacks for itself.
    HotkeySource& hotkey;
    MicrophonePermission& microphone;
    StatusIndicator& statusIndicator;
    DiagnosticLog& log;
    const Clock& clock;
    // The chat-completions address handed to the polisher with every request.
    QString polishEndpoint;
};

// Turns hotkey events into dictated text: records while streaming to the recogniser, optionally
// polishes the transcript, inserts it, and keeps history, overlay, tray icon and status message in
// step. At most one dictation is in flight. Everything runs on the GUI thread except the audio
// forwarding from the recorder's capture thread straight to the recogniser.
class AppCoordinator : public QObject {
    Q_OBJECT

public:
    static constexpr double minimumRecordingSeconds = 0.18;
    static constexpr double latchThresholdSeconds = 0.45;
    static constexpr qsizetype previewLength = 45;
    static constexpr double successOverlaySeconds = 1.5;
    static constexpr double cancelledOverlaySeconds = 1.5;
    static constexpr double errorOverlaySeconds = 3.5;
    static constexpr double insertionErrorOverlaySeconds = 3.0;

    explicit AppCoordinator(CoordinatorComponents components, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // The main window appears after start-up; until then presenting does nothing.
    void setMainWindow(MainWindowPresenter* mainWindow) { m_mainWindow = mainWindow; }

    void handleHotkeyPressed();
    void handleHotkeyReleased();
    void cancelRecording();
    void handleRecognition(const Outcome& result);
    // Puts the newest completed history text into the window in front again, by the same rules as
    // a dictation's text (copy-only, the window's strategy, the input method where it answers).
    // Refused while a dictation records or is processed, and when no record has text; the status
    // line says why. Answers whether the text was handed over.
    bool pasteLast();
    // The recorder had to change microphones (or lost its one) during this dictation: the status
    // line says so at once, and again with the dictation's result so that line does not hide it.
    void noteCaptureNotice(const QString& text);
    // The program is quitting: capture stops, the session is closed, and a recording in flight is
    // kept in the history as failed with its audio. Afterwards the coordinator is idle.
    void shutdown();

    enum class State {
        Idle,
        Recording,        // held hotkey, or a chord tap not yet known to be one
        LatchedRecording, // recording goes on until the next press
        Processing,       // waiting for the transcript, the polish or the paste decision
    };
    State state() const { return m_state; }
    bool isRecording() const { return m_state == State::Recording || m_state == State::LatchedRecording; }
    bool isLatchedRecording() const { return m_state == State::LatchedRecording; }
    bool isProcessing() const { return m_state == State::Processing; }

Q_SIGNALS:
    // Every change of state(), as it happens.
    void stateChanged(AppCoordinator::State state);

private:
    void setState(State state);
    void beginRecording();
    void endRecording();
    void finishRecording();
    void handlePartial(const QString& text);
    void handleRecognitionFailure(const QString& description, const QString& serviceLogID);
    void handleTranscript(const QString& transcript);
    void handlePolished(const QString& rawText, const Outcome& result);
    void finishWithText(const QString& rawText, const QString& finalText,
                        const std::optional<StatusLine>& polishNote = std::nullopt);
    // Shows what insertion answered: the error, or the text's preview with the status line given.
    bool showInsertion(const QString& text, const ErrorDescription& error, const StatusLine& success);
    QString m_captureNotice; // of the dictation in progress
    void handlePasteFailed(const QString& message);
    void noteFirstAudio(quint64 dictation);
    void storeLatency(const QUuid& id);
    void showError(const QString& message);
    void presentMainWindow(AppSection section);
    // Stops capture and stores the whole recording in the history; answers the record's id and
    // leaves the coordinator out of its recording states.
    QUuid storeRecording(const QString& logPrefix, double* duration = nullptr);
    void leaveRecording(State next);
    double secondsSince(const QDateTime& start) const;

    CoordinatorComponents m_c;
    MainWindowPresenter* m_mainWindow = nullptr;

    State m_state = State::Idle;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QUuid> m_activeHistoryID;
    QString m_latestPartialTranscript;
    // The transcript being polished; kept so a quit in the middle loses nothing.
    QString m_pendingRawText;
    LatencyMeter m_latency;
    // Counts dictations, so audio that arrives late is not taken for the next one's.
    quint64 m_dictationSerial = 0;
};
