#pragma once

#include "app/AppRules.h"
#include "app/DictationPresenter.h"
#include "app/DictationState.h"
#include "app/LatencyMeter.h"
#include "app/Outcome.h"
#include "app/PasteAgain.h"
#include "app/RecordingEndWatch.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <optional>

class Clock;
class DiagnosticLog;
class DictationHistory;
class DictationSettings;
class FinalTextShaper;
class Inserter;
class MicrophonePermission;
class PolishAcceptance;
class PolishClient;
class RecognitionClient;
class Recorder;
class VocabularySource;

// The components the pipeline drives. They outlive it.
struct PipelineComponents {
    DictationSettings& settings;
    Recorder& recorder;
    RecognitionClient& recognizer;
    PolishClient& polisher;
    const PolishAcceptance& polishAcceptance;
    Inserter& inserter;
    DictationHistory& history;
    const VocabularySource& vocabulary;
    MicrophonePermission& microphone;
    DiagnosticLog& log;
    const Clock& clock;
    // The chat-completions address handed to the polisher with every request.
    QString polishEndpoint;
    // The text settings applied to the final text; none leaves it as it is.
    const FinalTextShaper* finalText = nullptr;
    // The per-application rules and the window locked at the key press they are chosen by; without
    // both, every dictation has the plain rule.
    AppRuleBook* appRules = nullptr;
    const ActiveWindowClass* pressWindow = nullptr;
};

// One dictation from microphone to window: records while streaming to the recogniser, optionally
// polishes the transcript, inserts it, and keeps each recording in the history with its timings.
// What the user sees of it goes through the presenter. Which key gesture begins, latches or ends
// a recording is not decided here. Everything runs on the GUI thread except the audio forwarding
// from the recorder's capture thread straight to the recogniser.
class DictationPipeline : public QObject {
    Q_OBJECT

public:
    static constexpr double minimumRecordingSeconds = 0.18;
    // How long the recording card waits for the sound server to say capture runs. It answers within
    // a few milliseconds; a slower one gets the card anyway, so a press is never left without a sign.
    static constexpr std::chrono::milliseconds defaultRecordingCardWait{40};

    DictationPipeline(PipelineComponents components, DictationPresenter& presenter, QObject* parent = nullptr);
    ~DictationPipeline() override;

    using State = DictationState;
    State state() const { return m_state; }
    bool isRecording() const { return m_state == State::Recording || m_state == State::LatchedRecording; }
    bool isProcessing() const { return m_state == State::Processing; }
    // How long the current recording has run; 0 when none runs.
    double recordingSeconds() const;
    void setRecordingCardWait(std::chrono::milliseconds wait) { m_recordingCardWait.setInterval(wait); }
    // How often a recording is checked against its limit when no audio comes (tests shorten it).
    void setRecordingEndTick(std::chrono::milliseconds tick) { m_endWatch.setTick(tick); }

    // Starts a recording from idle, once the settings are complete, the microphone is granted and
    // the settings are saved; otherwise says what is missing. Without the microphone it asks for
    // it and announces microphoneGranted() when the answer is yes.
    void begin();
    // The running recording goes on until it is finished.
    void latch();
    // Stops the running recording, stores it and has it recognised (unless it is too short).
    void finish();
    // Discards the running recording: nothing is recognised or stored.
    void cancel();

    void handleRecognition(const Outcome& result);
    // Pastes the newest completed text again (see PasteAgain).
    PasteLastResult pasteLast() { return m_pasteAgain.run(); }
    void pasteLast(PasteAgain::Done done) { m_pasteAgain.run(std::move(done)); }
    // The recorder had to change microphones (or lost its one) during this dictation: the status
    // line says so at once, and again with the dictation's result so that line does not hide it.
    void noteCaptureNotice(const QString& text);
    // The program is quitting: capture stops, the session is closed, and a recording in flight is
    // kept in the history as failed with its audio. Afterwards the pipeline is idle.
    void shutdown();

Q_SIGNALS:
    // Every change of state(), as it happens.
    void stateChanged(DictationState state);
    // A begin() that had to ask for the microphone got it.
    void microphoneGranted();
    // Capture of a recording runs (and the press's save went through).
    void captureStarted();
    // The dictation is over with nothing more on its way: its text was inserted (or could not be),
    // or it ended without text. Not sent while a newer dictation is under way.
    void dictationSettled();

private:
    void setState(State state);
    void startRecording();
    void handleRecorderStarted(quint64 dictation, const ErrorDescription& error);
    // The card and the tray of a recording, once: when capture runs, or when the wait for it ends.
    void showRecordingCard();
    void lockPressRule();
    void handlePartial(const QString& text);
    // The service's log id (X-Tt-Logid) of the failed session goes with the record and the log line.
    void handleRecognitionFailure(const QString& description, const QString& serviceLogID);
    // servedBy: the recogniser's resource that produced it; empty when not known.
    void handleTranscript(const QString& transcript, const QString& servedBy);
    void handlePolished(const QString& rawText, const Outcome& result);
    void finishWithText(const QString& rawText, const QString& finalText,
                        DictationPresenter::PolishNote note = DictationPresenter::PolishNote::None,
                        const QString& polishError = {});
    // A finished dictation's text on its way into the window, with what its card is to say.
    struct Delivery {
        std::optional<QUuid> id;
        QString finalText;
        DictationPresenter::PolishNote note;
        QString polishError;
        bool copyOnly;
        QString captureNotice;
        LatencyMeter latency;
    };
    // The state passes through Idle while the dictation goes on (a finished recording on its way to
    // Processing, a text on its way into the window): dictationSettled() comes later, by hand.
    bool m_settlesOnInsertion = false;
    // The inserter's answer for a finished dictation: its timings stored, its card shown.
    void showInsertion(Delivery& delivery, const ErrorDescription& error);
    void handlePasteFailed(const QString& message);
    void noteFirstAudio(quint64 dictation);
    void storeLatency(const QUuid& id, const LatencyMeter& meter);
    void showError(const QString& message);
    // Stops capture and stores the whole recording in the history; answers the record's id and
    // leaves the recording states.
    QUuid storeRecording(const QString& logPrefix, double* duration = nullptr);
    void leaveRecording(State next);
    // The limit or the silence after speech ended the recording: it is finished as by the key.
    void handleRecordingEnded(RecordingEndCause cause);
    void showRecordingNote(const QString& note);

    PipelineComponents m_c;
    DictationPresenter& m_presenter;
    PasteAgain m_pasteAgain;

    State m_state = State::Idle;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QUuid> m_activeHistoryID;
    QString m_latestPartialTranscript;
    // The transcript being polished; kept so a quit in the middle loses nothing.
    QString m_pendingRawText;
    // The rule of the window locked at this dictation's press (the plain one until the desktop has
    // said which window that is).
    AppRule m_pressRule;
    quint64 m_pressSerial = 0;
    // Of the dictation in progress.
    QString m_captureNotice;
    LatencyMeter m_latency;
    // Counts dictations, so audio that arrives late is not taken for the next one's.
    quint64 m_dictationSerial = 0;
    // The recorder was asked to start and has not answered yet.
    bool m_recorderStarting = false;
    // The recording's card and tray picture are still to be shown. They wait for the recorder's
    // answer: the card's first showing (fonts, first paint) takes tens of milliseconds on the GUI
    // thread, and the answer must not queue behind it.
    bool m_recordingCardPending = false;
    QTimer m_recordingCardWait;
    // The ends the user does not make: the limit, the silence after speech.
    RecordingEndWatch m_endWatch;
    std::optional<RecordingEndCause> m_endCause;
    // What the recording's card says instead of its usual hint (the countdown of those ends).
    QString m_recordingNote;
};
