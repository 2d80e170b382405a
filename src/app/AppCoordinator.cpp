#include "app/AppCoordinator.h"

#include "app/Clock.h"
#include "app/DiagnosticLog.h"
#include "app/DictationHistory.h"
#include "app/DictationSettings.h"
#include "app/HotkeySource.h"
#include "app/Inserter.h"
#include "app/MainWindowPresenter.h"
#include "app/MicrophonePermission.h"
#include "app/Overlay.h"
#include "app/PolishAcceptance.h"
#include "app/PolishClient.h"
#include "app/RecognitionClient.h"
#include "app/Recorder.h"
#include "app/StatusIndicator.h"
#include "app/TextUnits.h"
#include "app/VocabularySource.h"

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

} // namespace

AppCoordinator::AppCoordinator(CoordinatorComponents components, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
{
    m_c.hotkey.setCallbacks(
        {[this] { handleHotkeyPressed(); }, [this] { handleHotkeyReleased(); }, [this] { cancelRecording(); }});
}

AppCoordinator::~AppCoordinator()
{
    // The source outlives us; nothing it queues may reach a destroyed coordinator.
    m_c.hotkey.setCallbacks({});
}

void AppCoordinator::handleHotkeyPressed()
{
    const HotkeyChoice choice = m_c.settings.hotkey();
    if (choice != HotkeyChoice::RightSuper) {
        beginRecording();
        return;
    }
    if (m_isRecording) {
        finishRecording();
        return;
    }
    beginRecording();
    if (m_isRecording) {
        m_isLatchedRecording = true;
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
                       .arg(int(m_isRecording))
                       .arg(int(m_isProcessing)));
    m_c.log.write(QStringLiteral("pipeline pressed recording=") + boolText(m_isRecording) +
                  QStringLiteral(" processing=") + boolText(m_isProcessing));

    if (m_isRecording) {
        if (m_isLatchedRecording) {
            finishRecording();
        }
        return;
    }
    if (m_isProcessing) {
        return;
    }
    if (!m_c.settings.isConfigured()) {
        m_c.log.write(QStringLiteral("pipeline blocked: API key not configured"));
        m_c.settings.setStatusMessage(QStringLiteral("请先填写豆包 API Key。"));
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
        m_c.settings.setStatusMessage(*error);
        presentMainWindow(AppSection::Settings);
        return;
    }

    m_isRecording = true;
    m_c.hotkey.setCancelEnabled(true);
    m_isLatchedRecording = false;
    m_recordingStartedAt = m_c.clock.now();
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
    const RecognitionSettings recognition{m_c.settings.apiKey(), m_c.settings.resourceID(), m_c.settings.endpoint(),
                                          m_c.settings.language(), m_c.vocabulary.asrHotwords()};
    m_c.recognizer.start(recognition, [self](const Outcome& result) {
        if (self) {
            self->handleRecognition(result);
        }
    });

    // Runs on the capture thread: it touches nothing of ours, only the recogniser's thread-safe entry.
    RecognitionClient* recognizer = &m_c.recognizer;
    m_c.recorder.setOnPCMChunk([recognizer](const QByteArray& chunk) { recognizer->sendPCM(chunk); });

    if (const ErrorDescription error = m_c.recorder.start()) {
        m_c.log.write(QStringLiteral("audio recorder failed: ") + *error);
        m_isRecording = false;
        m_c.hotkey.setCancelEnabled(false);
        m_c.recognizer.cancel();
        showError(*error);
        return;
    }
    m_c.log.write(QStringLiteral("audio recorder started"));
}

void AppCoordinator::handlePartial(const QString& text)
{
    if (!m_isProcessing && !m_isRecording) {
        return;
    }
    m_latestPartialTranscript = text;
    if (m_isProcessing) {
        m_c.overlay.show(OverlayPhase::transcribing(text));
    }
}

void AppCoordinator::endRecording()
{
    m_c.log.system(QStringLiteral("Voxmere pipeline: hotkey released recording=%1").arg(int(m_isRecording)));
    m_c.log.write(QStringLiteral("pipeline released recording=") + boolText(m_isRecording));
    if (!m_isRecording) {
        return;
    }
    const double elapsed = m_recordingStartedAt ? secondsSince(*m_recordingStartedAt) : 0.0;
    m_c.log.write(QStringLiteral("hotkey release elapsed=") + seconds3(elapsed));

    if (m_c.settings.hotkey() == HotkeyChoice::RightAlt || m_isLatchedRecording || elapsed >= latchThresholdSeconds) {
        finishRecording();
        return;
    }
    // A quick tap of a Space chord latches: recording goes on until the next press.
    m_isLatchedRecording = true;
    m_c.overlay.show(OverlayPhase::recordingLocked());
}

void AppCoordinator::finishRecording()
{
    if (!m_isRecording) {
        return;
    }
    m_isRecording = false;
    m_c.hotkey.setCancelEnabled(false);
    m_isLatchedRecording = false;
    const QDateTime startedAt = m_recordingStartedAt.value_or(m_c.clock.now());
    m_recordingStartedAt.reset();

    const double duration = m_c.recorder.stop();
    const QByteArray pcm = m_c.recorder.takeLastRecordingPCM();
    m_activeHistoryID = m_c.history.addRecording(pcm, duration, startedAt);
    m_c.log.write(QStringLiteral("audio recorder stopped duration=") + seconds3(duration));
    m_c.statusIndicator.showIdle();

    if (duration < minimumRecordingSeconds) {
        m_c.log.write(QStringLiteral("recording cancelled: duration below 0.18s"));
        m_c.recognizer.cancel();
        if (m_activeHistoryID) {
            m_c.history.fail(*m_activeHistoryID, tooShortMessage, QString());
            m_activeHistoryID.reset();
        }
        m_c.overlay.hide();
        return;
    }

    m_isProcessing = true;
    m_c.overlay.show(OverlayPhase::transcribing(QStringLiteral("正在整理文字")));
    m_c.log.write(QStringLiteral("overlay transcribing shown; finishing ASR"));
    m_c.recognizer.finish();
}

void AppCoordinator::cancelRecording()
{
    if (!m_isRecording) {
        return;
    }
    m_c.log.write(QStringLiteral("recording cancelled by Escape"));
    m_isRecording = false;
    m_isLatchedRecording = false;
    m_isProcessing = false;
    m_recordingStartedAt.reset();
    m_activeHistoryID.reset();
    m_latestPartialTranscript.clear();
    m_c.hotkey.setCancelEnabled(false);

    m_c.recorder.stop();
    m_c.recorder.takeLastRecordingPCM();
    m_c.recognizer.cancel();
    m_c.statusIndicator.showIdle();
    m_c.overlay.show(OverlayPhase::cancelled(), cancelledOverlaySeconds);
    m_c.settings.setStatusMessage(QStringLiteral("本次录音已取消，未识别、未保存。"));
}

void AppCoordinator::handleRecognition(const Outcome& result)
{
    if (result.isSuccess()) {
        handleTranscript(result.value());
    } else {
        handleRecognitionFailure(result.errorDescription());
    }
}

void AppCoordinator::handleRecognitionFailure(const QString& description)
{
    m_isProcessing = false;
    m_c.log.write(QStringLiteral("recognition failed: ") + description);

    if (m_isRecording) {
        // The session died while the user was still speaking: keep what was recorded.
        const QDateTime startedAt = m_recordingStartedAt.value_or(m_c.clock.now());
        const double duration = m_c.recorder.stop();
        const QByteArray pcm = m_c.recorder.takeLastRecordingPCM();
        m_activeHistoryID = m_c.history.addRecording(pcm, duration, startedAt);
        m_c.log.write(QStringLiteral("audio recorder stopped after recognition failure duration=") +
                      seconds3(duration));
        clearRecordingFlags();
    }
    if (m_activeHistoryID) {
        m_c.history.fail(*m_activeHistoryID, description, m_latestPartialTranscript);
        m_activeHistoryID.reset();
    }
    m_latestPartialTranscript.clear();
    showError(description);
}

void AppCoordinator::handleTranscript(const QString& transcript)
{
    m_c.log.write(QStringLiteral("recognition success characters=") + count(transcript));
    if (m_activeHistoryID) {
        m_c.history.setRawTranscript(*m_activeHistoryID, transcript);
    }
    m_latestPartialTranscript.clear();

    // The service may end the session before we asked it to finish. The text is still delivered,
    // and no press may start another dictation until it is: the transcript path owns the pipeline.
    const bool endedEarly = m_isRecording;
    if (endedEarly) {
        m_isProcessing = true;
    }

    if (transcript.trimmed().isEmpty()) {
        finishWithText(transcript, transcript);
    } else if (m_c.settings.isPolishConfigured()) {
        m_c.overlay.show(OverlayPhase::transcribing(QStringLiteral("正在轻度整理")));
        m_c.log.write(QStringLiteral("polish request started rawCharacters=") + count(transcript));
        const PolishSettings polish{m_c.settings.arkAPIKey(), m_c.settings.arkModelID(), m_c.polishEndpoint,
                                    m_c.vocabulary.words()};
        QPointer<AppCoordinator> self(this);
        m_c.polisher.polish(transcript, polish, [self, transcript](const Outcome& polished) {
            if (self) {
                self->handlePolished(transcript, polished);
            }
        });
    } else {
        m_c.log.write(QStringLiteral("polish skipped: Ark API key not configured"));
        finishWithText(transcript, transcript, QStringLiteral("未配置火山方舟 API Key，已使用原始识别文字。"));
    }

    if (endedEarly && m_isRecording) {
        stopRecordingAfterEarlyTranscript();
    }
}

void AppCoordinator::stopRecordingAfterEarlyTranscript()
{
    // Nothing will recognise the rest of this recording; keep it in the history as failed.
    const QDateTime startedAt = m_recordingStartedAt.value_or(m_c.clock.now());
    const double duration = m_c.recorder.stop();
    const QByteArray pcm = m_c.recorder.takeLastRecordingPCM();
    const QUuid id = m_c.history.addRecording(pcm, duration, startedAt);
    m_c.log.write(QStringLiteral("audio recorder stopped after session ended early duration=") + seconds3(duration));
    m_c.history.fail(id, sessionEndedEarlyMessage, QString());
    clearRecordingFlags();
    m_c.statusIndicator.showIdle();
}

void AppCoordinator::handlePolished(const QString& rawText, const Outcome& result)
{
    if (!result.isSuccess()) {
        const QString description = result.errorDescription();
        m_c.log.write(QStringLiteral("polish failed; using raw text: ") + description);
        finishWithText(rawText, rawText, QStringLiteral("轻度整理失败，已使用原始识别文字：") + description);
        return;
    }
    const QString polished = result.value();
    if (m_c.polishAcceptance.isConservativePolish(rawText, polished)) {
        m_c.log.write(QStringLiteral("polish success finalCharacters=") + count(polished));
        finishWithText(rawText, polished);
        return;
    }
    m_c.log.write(QStringLiteral("polish rejected: result changed too much; using raw text"));
    finishWithText(rawText, rawText, QStringLiteral("轻度整理结果改动过大，已为你保留并使用原始识别文字。"));
}

void AppCoordinator::finishWithText(const QString& rawText, const QString& finalText, const QString& polishNote)
{
    m_isProcessing = false;
    if (m_activeHistoryID) {
        // Completed before inserting, so a failed paste still leaves the text in the history.
        m_c.history.complete(*m_activeHistoryID, rawText, finalText);
        m_activeHistoryID.reset();
    }

    const bool copyOnly = m_c.settings.copyOnly();
    if (const ErrorDescription error = m_c.inserter.insert(finalText, copyOnly)) {
        m_c.overlay.show(OverlayPhase::error(*error), insertionErrorOverlaySeconds);
        m_c.settings.setStatusMessage(*error);
        return;
    }

    const QString preview = TextUnits::graphemeCount(finalText) <= previewLength
                                ? finalText
                                : TextUnits::graphemePrefix(finalText, previewLength) + QStringLiteral("…");
    m_c.overlay.show(OverlayPhase::success(preview), successOverlaySeconds);

    if (!polishNote.isEmpty()) {
        m_c.settings.setStatusMessage(polishNote);
    } else {
        m_c.settings.setStatusMessage(QStringLiteral("轻度整理完成，文字已复制") +
                                      (copyOnly ? QStringLiteral("。") : QStringLiteral("并粘贴。")));
    }
}

void AppCoordinator::showError(const QString& message)
{
    m_c.log.write(QStringLiteral("pipeline error shown: ") + message);
    clearRecordingFlags();
    m_isProcessing = false;
    m_c.statusIndicator.showIdle();
    m_c.overlay.show(OverlayPhase::error(message), errorOverlaySeconds);
    m_c.settings.setStatusMessage(message);
}

void AppCoordinator::presentMainWindow(AppSection section)
{
    if (m_mainWindow) {
        m_mainWindow->present(section);
    }
}

void AppCoordinator::clearRecordingFlags()
{
    m_isRecording = false;
    m_c.hotkey.setCancelEnabled(false);
    m_isLatchedRecording = false;
    m_recordingStartedAt.reset();
}

double AppCoordinator::secondsSince(const QDateTime& start) const
{
    return double(start.msecsTo(m_c.clock.now())) / 1000.0;
}
