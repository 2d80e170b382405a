#pragma once

#include "app/AppSection.h"
#include "app/Outcome.h"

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

    bool isRecording() const { return m_isRecording; }
    bool isLatchedRecording() const { return m_isLatchedRecording; }
    bool isProcessing() const { return m_isProcessing; }

private:
    void beginRecording();
    void endRecording();
    void finishRecording();
    void handlePartial(const QString& text);
    void handleRecognitionFailure(const QString& description);
    void handleTranscript(const QString& transcript);
    void stopRecordingAfterEarlyTranscript();
    void handlePolished(const QString& rawText, const Outcome& result);
    void finishWithText(const QString& rawText, const QString& finalText, const QString& polishNote = {});
    void showError(const QString& message);
    void presentMainWindow(AppSection section);
    void clearRecordingFlags();
    double secondsSince(const QDateTime& start) const;

    CoordinatorComponents m_c;
    MainWindowPresenter* m_mainWindow = nullptr;

    bool m_isRecording = false;
    bool m_isLatchedRecording = false;
    bool m_isProcessing = false;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QUuid> m_activeHistoryID;
    QString m_latestPartialTranscript;
};
