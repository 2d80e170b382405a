#include "app/AppCoordinator.h"

#include "app/Clock.h"
#include "app/DiagnosticLog.h"
#include "app/DictationHistory.h"
#include "app/DictationSettings.h"
#include "app/HotkeySource.h"
#include "app/Inserter.h"
#include "app/MainWindowPresenter.h"
#include "app/MicrophonePermission.h"
#include "app/OutsideText.h"
#include "app/Overlay.h"
#include "app/PolishAcceptance.h"
#include "app/PolishClient.h"
#include "app/RecognitionClient.h"
#include "app/Recorder.h"
#include "app/StatusIndicator.h"
#include "app/TextUnits.h"
#include "app/VocabularySource.h"

#include <atomic>
#include <memory>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString seconds3(double value)
{
    return QString::asprintf("%.3f", value);
}

QString count(const QString& text)
{
    return QString::number(TextUnits::graphemeCount(text));
}

const QString tooShortMessage = QStringLiteral("录音时间太短，未进行识别。");
const QString sessionEndedEarlyMessage = QStringLiteral("识别会话已提前结束，本段录音未识别。");
const QString quitMessage = QStringLiteral("程序退出，本段录音未识别。");
const QString nothingToPasteMessage = QStringLiteral("没有可再次粘贴的文字。");
const QString pasteLastBusyMessage = QStringLiteral("正在听写，结束后才能再次粘贴上一条。");

} // namespace

AppCoordinator::AppCoordinator(CoordinatorComponents components, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
    , m_latency(m_c.clock)
{
    m_c.hotkey.setCallbacks(
        {[this] { handleHotkeyPressed(); }, [this] { handleHotkeyReleased(); }, [this] { cancelRecording(); }});
    m_c.inserter.setOnPasteFailed([this](const QString& message) { handlePasteFailed(message); });
}

AppCoordinator::~AppCoordinator()
{
    // The source and the inserter outlive us; nothing they queue may reach a destroyed coordinator.
    m_c.hotkey.setCallbacks({});
    m_c.inserter.setOnPasteFailed({});
}

void AppCoordinator::handleHotkeyPressed()
{
    const HotkeyChoice choice = m_c.settings.hotkey();
    if (choice != HotkeyChoice::RightSuper) {
        beginRecording();
        return;
    }
    if (isRecording()) {
        finishRecording();
        return;
    }
    beginRecording();
    if (m_state == State::Recording) {
        setState(State::LatchedRecording);
        m_c.overlay.show(OverlayPhase::recordingLocked());
    }
}

void AppCoordinator::handleHotkeyReleased()
{
    if (m_c.settings.hotkey() != HotkeyChoice::RightSuper) {
        endRecording();
    }
}

void AppCoordinator::beginRecording()
{
    m_c.log.system(QStringLiteral("Voxmere pipeline: hotkey pressed recording=%1 processing=%2")
                       .arg(int(isRecording()))
                       .arg(int(isProcessing())));
    m_c.log.write(QStringLiteral("pipeline pressed recording=") + boolText(isRecording()) +
                  QStringLiteral(" processing=") + boolText(isProcessing()));

    if (isRecording()) {
        if (isLatchedRecording()) {
            finishRecording();
        }
        return;
    }
    if (isProcessing()) {
        return;
    }
    if (!m_c.settings.isConfigured()) {
        m_c.log.write(QStringLiteral("pipeline blocked: API key not configured"));
        m_c.settings.setStatus(StatusLine::alert(m_c.settings.missingCredentialsMessage()));
        presentMainWindow(AppSection::Settings);
        return;
    }
    if (!m_c.microphone.isAuthorized()) {
        m_c.log.write(QStringLiteral("pipeline blocked: microphone permission missing; requesting"));
        QPointer<AppCoordinator> self(this);
        m_c.microphone.requestAccess([self](bool granted) {
            if (!self) {
                return;
            }
            self->m_c.log.write(QStringLiteral("microphone permission callback granted=") + boolText(granted));
            if (granted) {
                self->beginRecording();
            } else {
                self->showError(QStringLiteral("需要麦克风权限才能录音。"));
            }
        });
        return;
    }
    if (const ErrorDescription error = m_c.settings.save()) {
        m_c.settings.setStatus(StatusLine::alert(*error));
        presentMainWindow(AppSection::Settings);
        return;
    }

    setState(State::Recording);
    m_captureNotice.clear();
    m_c.hotkey.setCancelEnabled(true);
    m_recordingStartedAt = m_c.clock.now();
    m_latency.pressed();
    m_activeHistoryID.reset();
    m_latestPartialTranscript.clear();

    m_c.statusIndicator.showRecording();
    m_c.overlay.show(OverlayPhase::recording());
    m_c.log.write(QStringLiteral("overlay recording shown; ASR session starting"));

    QPointer<AppCoordinator> self(this);
    m_c.recognizer.setOnPartial([self](const QString& text) {
        if (self) {
            self->handlePartial(text);
        }
    });
    m_c.recognizer.start(m_c.settings.recognitionSettings(m_c.vocabulary.asrHotwords()), [self](const Outcome& result) {
        if (self) {
            self->handleRecognition(result);
        }
    });

    // Runs on the capture thread: it touches nothing of ours, only the recogniser's thread-safe entry.
    // The first chunk's arrival is noted on our thread (directly when it already runs there).
    RecognitionClient* recognizer = &m_c.recognizer;
    const quint64 dictation = ++m_dictationSerial;
    auto firstSeen = std::make_shared<std::atomic_bool>(false);
    m_c.recorder.setOnPCMChunk([this, recognizer, dictation, firstSeen](const QByteArray& chunk) {
        recognizer->sendPCM(chunk);
        if (!firstSeen->exchange(true)) {
            QMetaObject::invokeMethod(this, [this, dictation] { noteFirstAudio(dictation); });
        }
    });

    if (const ErrorDescription error = m_c.recorder.start()) {
        m_c.log.write(QStringLiteral("audio recorder failed: ") + *error);
        leaveRecording(State::Idle);
        m_c.inserter.clearPreedit();
        m_c.recognizer.cancel();
        showError(*error);
        return;
    }
    m_c.log.write(QStringLiteral("audio recorder started"));
    // The field focused now is the one the text is for. Asked once capture runs: the question goes
    // over the session bus and must not hold up the microphone.
    m_c.inserter.beginDictation();
}

void AppCoordinator::noteFirstAudio(quint64 dictation)
{
    if (dictation == m_dictationSerial && m_state != State::Idle) {
        m_latency.firstAudio();
    }
}

void AppCoordinator::handlePartial(const QString& text)
{
    if (m_state == State::Idle) {
        return;
    }
    m_latestPartialTranscript = OutsideText::cleanForInsertion(text);
    if (m_c.settings.showInterimInField()) {
        m_c.inserter.showPreedit(m_latestPartialTranscript);
    }
    if (isProcessing()) {
        m_c.overlay.show(OverlayPhase::transcribing(m_latestPartialTranscript));
    }
}

void AppCoordinator::endRecording()
{
    m_c.log.system(QStringLiteral("Voxmere pipeline: hotkey released recording=%1").arg(int(isRecording())));
    m_c.log.write(QStringLiteral("pipeline released recording=") + boolText(isRecording()));
    if (!isRecording()) {
        return;
    }
    const double elapsed = m_recordingStartedAt ? secondsSince(*m_recordingStartedAt) : 0.0;
    m_c.log.write(QStringLiteral("hotkey release elapsed=") + seconds3(elapsed));

    if (m_c.settings.hotkey() == HotkeyChoice::RightAlt || isLatchedRecording() || elapsed >= latchThresholdSeconds) {
        finishRecording();
        return;
    }
    // A quick tap of a Space chord latches: recording goes on until the next press.
    setState(State::LatchedRecording);
    m_c.overlay.show(OverlayPhase::recordingLocked());
}

QUuid AppCoordinator::storeRecording(const QString& logPrefix, double* durationOut)
{
    const QDateTime startedAt = m_recordingStartedAt.value_or(m_c.clock.now());
    const double duration = m_c.recorder.stop();
    const QByteArray pcm = m_c.recorder.takeLastRecordingPCM();
    const QUuid id = m_c.history.addRecording(pcm, duration, startedAt);
    m_c.log.write(logPrefix + seconds3(duration));
    leaveRecording(State::Idle);
    m_c.statusIndicator.showIdle();
    if (durationOut != nullptr) {
        *durationOut = duration;
    }
    return id;
}

void AppCoordinator::setState(State state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    Q_EMIT stateChanged(state);
}

void AppCoordinator::leaveRecording(State next)
{
    setState(next);
    m_c.hotkey.setCancelEnabled(false);
    m_recordingStartedAt.reset();
}

void AppCoordinator::finishRecording()
{
    if (!isRecording()) {
        return;
    }
    m_latency.released();
    double duration = 0;
    m_activeHistoryID = storeRecording(QStringLiteral("audio recorder stopped duration="), &duration);

    if (duration < minimumRecordingSeconds) {
        m_c.log.write(QStringLiteral("recording cancelled: duration below 0.18s"));
        m_c.recognizer.cancel();
        m_c.inserter.clearPreedit();
        m_c.history.fail(*m_activeHistoryID, tooShortMessage, QString());
        storeLatency(*m_activeHistoryID);
        m_activeHistoryID.reset();
        m_c.overlay.hide();
        return;
    }

    setState(State::Processing);
    m_c.overlay.show(OverlayPhase::transcribing(QStringLiteral("正在整理文字")));
    m_c.log.write(QStringLiteral("overlay transcribing shown; finishing ASR"));
    m_c.recognizer.finish();
}

void AppCoordinator::cancelRecording()
{
    if (!isRecording()) {
        return;
    }
    m_c.log.write(QStringLiteral("recording cancelled by Escape"));
    leaveRecording(State::Idle);
    m_activeHistoryID.reset();
    m_latestPartialTranscript.clear();

    m_c.recorder.stop();
    m_c.recorder.takeLastRecordingPCM();
    m_c.recognizer.cancel();
    m_c.inserter.clearPreedit();
    m_c.statusIndicator.showIdle();
    m_c.overlay.show(OverlayPhase::cancelled(), cancelledOverlaySeconds);
    m_c.settings.setStatus(StatusLine::info(QStringLiteral("本次录音已取消，未识别、未保存。")));
}

void AppCoordinator::shutdown()
{
    if (m_state == State::Idle) {
        return;
    }
    m_c.log.write(QStringLiteral("program quitting during dictation state=") +
                  (isRecording() ? QStringLiteral("recording") : QStringLiteral("processing")));
    m_c.recognizer.cancel();
    m_c.inserter.clearPreedit();
    if (isRecording()) {
        m_activeHistoryID = storeRecording(QStringLiteral("audio recorder stopped at quit duration="));
    }
    if (m_activeHistoryID) {
        // Whatever text there is already, the raw transcript or the last interim one, stays with the audio.
        const QString kept = m_pendingRawText.isEmpty() ? m_latestPartialTranscript : m_pendingRawText;
        m_c.history.fail(*m_activeHistoryID, quitMessage, kept);
        m_activeHistoryID.reset();
    }
    setState(State::Idle);
    m_latestPartialTranscript.clear();
    m_pendingRawText.clear();
    m_c.statusIndicator.showIdle();
}

void AppCoordinator::handleRecognition(const Outcome& result)
{
    if (result.isSuccess()) {
        handleTranscript(result.value());
    } else {
        handleRecognitionFailure(result.errorDescription(), result.serviceLogID());
    }
}

void AppCoordinator::handleRecognitionFailure(const QString& description, const QString& serviceLogID)
{
    m_c.log.write(QStringLiteral("recognition failed: ") + description +
                  (serviceLogID.isEmpty() ? QString() : QStringLiteral(" logid=") + serviceLogID));

    if (isRecording()) {
        // The session died while the user was still speaking: keep what was recorded.
        m_activeHistoryID =
            storeRecording(QStringLiteral("audio recorder stopped after recognition failure duration="));
    }
    setState(State::Idle);
    if (m_activeHistoryID) {
        m_c.history.fail(*m_activeHistoryID, description, m_latestPartialTranscript, serviceLogID);
        storeLatency(*m_activeHistoryID);
        m_activeHistoryID.reset();
    }
    m_latestPartialTranscript.clear();
    m_c.inserter.clearPreedit();
    showError(description);
}

void AppCoordinator::handleTranscript(const QString& received)
{
    m_latency.finalTranscript();
    const QString transcript = OutsideText::cleanForInsertion(received);
    m_c.log.write(QStringLiteral("recognition success characters=") + count(transcript));

    // The service may end the session before we asked it to finish. The text is still delivered;
    // nothing will recognise the rest of the running recording, so it is kept as failed.
    if (isRecording()) {
        const QUuid id = storeRecording(QStringLiteral("audio recorder stopped after session ended early duration="));
        m_c.history.fail(id, sessionEndedEarlyMessage, QString());
    }
    if (m_activeHistoryID) {
        m_c.history.setRawTranscript(*m_activeHistoryID, transcript);
    }
    m_latestPartialTranscript.clear();
    // No press may start another dictation until this text is delivered.
    setState(State::Processing);

    if (transcript.trimmed().isEmpty()) {
        finishWithText(transcript, transcript);
    } else if (m_c.settings.isPolishConfigured()) {
        m_c.overlay.show(OverlayPhase::transcribing(QStringLiteral("正在轻度整理")));
        m_c.log.write(QStringLiteral("polish request started rawCharacters=") + count(transcript));
        const PolishSettings polish{m_c.settings.arkAPIKey(), m_c.settings.arkModelID(), m_c.polishEndpoint,
                                    m_c.vocabulary.words()};
        m_pendingRawText = transcript;
        m_latency.polishStarted();
        QPointer<AppCoordinator> self(this);
        m_c.polisher.polish(transcript, polish, [self, transcript](const Outcome& polished) {
            if (self && self->isProcessing()) {
                self->handlePolished(transcript, polished);
            }
        });
    } else {
        m_c.log.write(QStringLiteral("polish skipped: Ark API key not configured"));
        finishWithText(transcript, transcript,
                       StatusLine::info(QStringLiteral("未配置火山方舟 API Key，已使用原始识别文字。")));
    }
}

void AppCoordinator::handlePolished(const QString& rawText, const Outcome& result)
{
    m_pendingRawText.clear();
    m_latency.polishFinished();
    if (!result.isSuccess()) {
        const QString description = result.errorDescription();
        m_c.log.write(QStringLiteral("polish failed; using raw text: ") + description);
        finishWithText(rawText, rawText,
                       StatusLine::alert(QStringLiteral("轻度整理失败，已使用原始识别文字：") + description));
        return;
    }
    const QString polished = OutsideText::cleanForInsertion(result.value());
    if (m_c.polishAcceptance.isConservativePolish(rawText, polished)) {
        m_c.log.write(QStringLiteral("polish success finalCharacters=") + count(polished));
        finishWithText(rawText, polished);
        return;
    }
    m_c.log.write(QStringLiteral("polish rejected: result changed too much; using raw text"));
    finishWithText(rawText, rawText,
                   StatusLine::info(QStringLiteral("轻度整理结果改动过大，已为你保留并使用原始识别文字。")));
}

void AppCoordinator::finishWithText(const QString& rawText, const QString& finalText,
                                    const std::optional<StatusLine>& polishNote)
{
    setState(State::Idle);
    const std::optional<QUuid> id = std::exchange(m_activeHistoryID, std::nullopt);
    if (id) {
        // Completed before inserting, so a failed paste still leaves the text in the history.
        m_c.history.complete(*id, rawText, finalText);
    }

    const bool copyOnly = m_c.settings.copyOnly();
    m_latency.textReady();
    const ErrorDescription error = m_c.inserter.insert(finalText, copyOnly);
    // Only a paste is timed: a copy, or text that went nowhere, has no paste time.
    if (!error && !copyOnly) {
        m_latency.inserted();
    }
    if (id) {
        storeLatency(*id);
    }
    StatusLine done = polishNote.value_or(StatusLine::info(
        QStringLiteral("轻度整理完成，文字已复制") + (copyOnly ? QStringLiteral("。") : QStringLiteral("并粘贴。"))));
    if (!m_captureNotice.isEmpty()) {
        done = StatusLine::alert(done.text + std::exchange(m_captureNotice, QString()));
    }
    showInsertion(finalText, error, done);
}

void AppCoordinator::noteCaptureNotice(const QString& text)
{
    m_c.log.write(QStringLiteral("microphone: ") + text);
    m_c.settings.setStatus(StatusLine::alert(text));
    if (m_state != State::Idle) {
        m_captureNotice = text;
    }
}

bool AppCoordinator::showInsertion(const QString& text, const ErrorDescription& error, const StatusLine& success)
{
    if (error) {
        m_c.overlay.show(OverlayPhase::error(*error), insertionErrorOverlaySeconds);
        m_c.settings.setStatus(StatusLine::alert(*error));
        return false;
    }
    const QString preview = TextUnits::graphemeCount(text) <= previewLength
                                ? text
                                : TextUnits::graphemePrefix(text, previewLength) + QStringLiteral("…");
    m_c.overlay.show(OverlayPhase::success(preview), successOverlaySeconds);
    m_c.settings.setStatus(success);
    return true;
}

bool AppCoordinator::pasteLast()
{
    m_c.log.write(QStringLiteral("paste last requested recording=") + boolText(isRecording()) +
                  QStringLiteral(" processing=") + boolText(isProcessing()));
    if (m_state != State::Idle) {
        // The overlay belongs to the dictation in flight; the status line says why nothing happens.
        m_c.settings.setStatus(StatusLine::info(pasteLastBusyMessage));
        return false;
    }
    const QString text = OutsideText::cleanForInsertion(m_c.history.newestCompletedText());
    if (text.trimmed().isEmpty()) {
        m_c.log.write(QStringLiteral("paste last refused: no completed text"));
        m_c.overlay.show(OverlayPhase::error(nothingToPasteMessage), errorOverlaySeconds);
        m_c.settings.setStatus(StatusLine::info(nothingToPasteMessage));
        return false;
    }
    // The window in front now is the target, as at the start of a dictation.
    m_c.inserter.beginDictation();
    const bool copyOnly = m_c.settings.copyOnly();
    const ErrorDescription error = m_c.inserter.insert(text, copyOnly);
    m_c.log.write(QStringLiteral("paste last characters=") + count(text) + QStringLiteral(" copyOnly=") +
                  boolText(copyOnly) + QStringLiteral(" result=") +
                  (error ? QStringLiteral("error") : QStringLiteral("ok")));
    return showInsertion(
        text, error,
        StatusLine::info(copyOnly ? QStringLiteral("上一条文字已复制。") : QStringLiteral("上一条文字已复制并粘贴。")));
}

void AppCoordinator::storeLatency(const QUuid& id)
{
    const DictationLatency latency = m_latency.latency();
    m_c.log.write(LatencyMeter::logLine(latency));
    if (!latency.isEmpty()) {
        m_c.history.setLatency(id, latency);
    }
}

void AppCoordinator::handlePasteFailed(const QString& message)
{
    m_c.log.write(QStringLiteral("paste not delivered: ") + message);
    m_c.overlay.show(OverlayPhase::error(message), insertionErrorOverlaySeconds);
    m_c.settings.setStatus(StatusLine::alert(message));
}

void AppCoordinator::showError(const QString& message)
{
    m_c.log.write(QStringLiteral("pipeline error shown: ") + message);
    if (isRecording()) {
        leaveRecording(State::Idle);
    }
    setState(State::Idle);
    m_c.statusIndicator.showIdle();
    m_c.overlay.show(OverlayPhase::error(message), errorOverlaySeconds);
    m_c.settings.setStatus(StatusLine::alert(message));
}

void AppCoordinator::presentMainWindow(AppSection section)
{
    if (m_mainWindow) {
        m_mainWindow->present(section);
    }
}

double AppCoordinator::secondsSince(const QDateTime& start) const
{
    return double(start.msecsTo(m_c.clock.now())) / 1000.0;
}
