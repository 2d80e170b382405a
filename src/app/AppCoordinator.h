#pragma once

#include "app/DictationPipeline.h"
#include "app/DictationPresenter.h"
#include "app/DictationState.h"
#include "app/GestureInterpreter.h"
#include "app/Outcome.h"

#include <QObject>
#include <QString>
#include <chrono>

class Clock;
class CompositeHotkeySource;
class DiagnosticLog;
class DictationHistory;
class DictationSettings;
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

// The components the coordinator drives: the pipeline's and the three it uses itself. They
// outlive the coordinator.
struct CoordinatorComponents {
    PipelineComponents pipeline;
    Overlay& overlay;
    // The coordinator takes the hotkey's three callbacks for itself.
    CompositeHotkeySource& hotkey;
    StatusIndicator& statusIndicator;
};

// Turns hotkey events into dictated text. The gesture interpreter says what a press, release or
// Escape means for the chosen hotkey, the pipeline carries it out (record, recognise, polish,
// insert, store), and the presenter words what the user sees. This wires the three together and to
// the hotkey: Escape is reported as cancel exactly while a recording runs. At most one dictation
// is in flight; everything runs on the GUI thread.
class AppCoordinator : public QObject {
    Q_OBJECT

public:
    explicit AppCoordinator(CoordinatorComponents components, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // The main window appears after start-up; until then presenting does nothing.
    void setMainWindow(MainWindowPresenter* mainWindow) { m_presenter.setMainWindow(mainWindow); }

    void handleHotkeyPressed();
    void handleHotkeyReleased();
    void cancelRecording();
    void handleRecognition(const Outcome& result) { m_pipeline.handleRecognition(result); }
    // See DictationPipeline: the newest completed text again, the microphone notices, the quit.
    using PasteLastResult = ::PasteLastResult;
    PasteLastResult pasteLast() { return m_pipeline.pasteLast(); }
    void pasteLast(std::function<void(PasteLastResult)> done) { m_pipeline.pasteLast(std::move(done)); }
    void noteCaptureNotice(const QString& text) { m_pipeline.noteCaptureNotice(text); }
    void shutdown() { m_pipeline.shutdown(); }
    void setRecordingCardWait(std::chrono::milliseconds wait) { m_pipeline.setRecordingCardWait(wait); }
    void setRecordingEndTick(std::chrono::milliseconds tick) { m_pipeline.setRecordingEndTick(tick); }

    using State = DictationState;
    State state() const { return m_pipeline.state(); }
    bool isRecording() const { return m_pipeline.isRecording(); }
    bool isLatchedRecording() const { return state() == State::LatchedRecording; }
    bool isProcessing() const { return m_pipeline.isProcessing(); }

Q_SIGNALS:
    // Every change of state(), as it happens.
    void stateChanged(DictationState state);
    // See DictationPipeline: capture runs; the dictation is over with nothing more on its way.
    void captureStarted();
    void dictationSettled();

private:
    void handle(GestureInterpreter::Gesture gesture);
    void trace(GestureInterpreter::Gesture gesture, double heldSeconds);
    void onPipelineState(DictationState state);

    DictationSettings& m_settings;
    CompositeHotkeySource& m_hotkey;
    DiagnosticLog& m_log;
    DictationPresenter m_presenter;
    DictationPipeline m_pipeline;
};
