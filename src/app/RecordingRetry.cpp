#include "app/RecordingRetry.h"

#include "app/DiagnosticLog.h"
#include "app/DictationHistory.h"
#include "app/DictationSettings.h"
#include "app/FinalTextShaper.h"
#include "app/OutsideText.h"
#include "app/PolishAcceptance.h"
#include "app/PolishClient.h"
#include "app/RecognitionClient.h"
#include "app/StoredRecordings.h"
#include "app/TextUnits.h"
#include "app/VocabularySource.h"

#include <QPointer>

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString count(const QString& text)
{
    return QString::number(TextUnits::graphemeCount(text));
}

const QString doneNote = QStringLiteral("重新识别完成。");

} // namespace

RecordingRetry::RecordingRetry(RetryComponents components, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
{
    m_feeder.setSingleShot(true);
    connect(&m_feeder, &QTimer::timeout, this, &RecordingRetry::sendNextChunk);
}

RecordingRetry::~RecordingRetry()
{
    cancelAll();
}

void RecordingRetry::setChunkInterval(std::chrono::milliseconds interval)
{
    m_interval = interval;
}

std::optional<QString> RecordingRetry::retry(const QUuid& id)
{
    if (isBusy(id)) {
        return QStringLiteral("这条录音正在重新识别，请稍候。");
    }
    if (!m_c.settings.isConfigured()) {
        return m_c.settings.missingCredentialsMessage();
    }
    m_waiting.append(id);
    m_c.log.write(QStringLiteral("retry queued id=") + idText(id));
    Q_EMIT progressChanged(id);
    if (!m_current) {
        startNext();
    }
    return std::nullopt;
}

bool RecordingRetry::isBusy(const QUuid& id) const
{
    return m_current == id || m_waiting.contains(id);
}

std::optional<RecordingRetry::Progress> RecordingRetry::progress(const QUuid& id) const
{
    if (m_waiting.contains(id)) {
        return Progress{true, 0, 0, false};
    }
    if (m_current != id) {
        return std::nullopt;
    }
    return Progress{false, m_sent, m_pcm.size(), m_polishing};
}

QString RecordingRetry::progressText(const QUuid& id) const
{
    const std::optional<Progress> now = progress(id);
    if (!now) {
        return {};
    }
    if (now->waiting) {
        return QStringLiteral("等待重新识别…");
    }
    if (now->polishing) {
        return QStringLiteral("正在轻度整理…");
    }
    if (now->totalBytes == 0) {
        return QStringLiteral("正在重新识别…");
    }
    if (now->sentBytes >= now->totalBytes) {
        return QStringLiteral("正在重新识别… 音频已全部发送，等待识别结果");
    }
    return QStringLiteral("正在重新识别… 已发送 %1%").arg(now->sentBytes * 100 / now->totalBytes);
}

void RecordingRetry::cancelAll()
{
    m_waiting.clear();
    if (m_current) {
        ++m_generation; // a polish answer still on its way is dropped
        m_feeder.stop();
        m_c.recognizer.cancel();
        m_c.log.write(QStringLiteral("retry cancelled id=") + idText(*m_current));
        m_current.reset();
        m_pcm.clear();
    }
}

void RecordingRetry::startNext()
{
    while (!m_current && !m_waiting.isEmpty()) {
        const QUuid id = m_waiting.takeFirst();
        PcmReading reading = m_c.recordings.readRecordingPCM(id);
        if (!reading.pcm) {
            // The record stays exactly as it was: a failed read says nothing about the dictation.
            m_c.log.write(QStringLiteral("retry refused id=%1: %2").arg(idText(id), reading.error));
            Q_EMIT finished(id, StatusLine::alert(reading.error));
            continue;
        }
        m_current = id;
        m_pcm = std::move(*reading.pcm);
        m_sent = 0;
        m_polishing = false;
        const quint64 generation = ++m_generation;
        m_c.log.write(QStringLiteral("retry started id=%1 audioBytes=%2").arg(idText(id)).arg(m_pcm.size()));

        m_c.recognizer.setOnPartial({});
        // The same credentials and the same dialect choice as a live dictation.
        const RecognitionSettings recognition = m_c.settings.recognitionSettings(m_c.vocabulary.asrHotwords());
        QPointer<RecordingRetry> self(this);
        m_c.recognizer.start(recognition, [self, generation](const Outcome& result) {
            if (self) {
                self->handleRecognition(generation, result);
            }
        });
        Q_EMIT progressChanged(id);
        m_feeder.start(m_interval);
    }
}

void RecordingRetry::sendNextChunk()
{
    if (!m_current) {
        return;
    }
    const QByteArray chunk = m_pcm.mid(m_sent, chunkBytes);
    m_c.recognizer.sendPCM(chunk);
    m_sent += chunk.size();
    if (m_sent >= m_pcm.size()) {
        m_c.recognizer.finish();
    } else {
        m_feeder.start(m_interval);
    }
    Q_EMIT progressChanged(*m_current);
}

void RecordingRetry::handleRecognition(quint64 generation, const Outcome& result)
{
    if (generation != m_generation || !m_current || m_polishing) {
        return;
    }
    // The service may end the session before all the audio went out; nothing more is sent then.
    m_feeder.stop();
    if (result.isSuccess()) {
        handleTranscript(result.value(), result.servedBy());
        return;
    }
    const QString description = result.errorDescription();
    const QString logID = result.serviceLogID();
    m_c.log.write(QStringLiteral("retry recognition failed id=%1: %2").arg(idText(*m_current), description) +
                  (logID.isEmpty() ? QString() : QStringLiteral(" logid=") + logID));
    // The text the record had stays; only the state, the message and the log id change. The audio is kept.
    m_c.history.fail(*m_current, description, QString(), logID);
    end(StatusLine::alert(QStringLiteral("重新识别失败：") + description));
}

void RecordingRetry::handleTranscript(const QString& received, const QString& servedBy)
{
    const QString transcript = OutsideText::cleanForInsertion(received);
    m_c.log.write(
        QStringLiteral("retry recognition success id=%1 characters=%2").arg(idText(*m_current), count(transcript)));
    m_c.history.setRawTranscript(*m_current, transcript);
    // Always set: the earlier recognition's resource must not stay with this text.
    m_c.history.setServedBy(*m_current, servedBy);

    if (transcript.trimmed().isEmpty()) {
        complete(transcript, transcript, StatusLine::info(doneNote));
    } else if (m_c.settings.isPolishConfigured()) {
        m_polishing = true;
        Q_EMIT progressChanged(*m_current);
        m_c.log.write(QStringLiteral("retry polish request started rawCharacters=") + count(transcript));
        const PolishSettings polish{m_c.settings.arkAPIKey(), m_c.settings.arkModelID(), m_c.polishEndpoint,
                                    m_c.vocabulary.words()};
        QPointer<RecordingRetry> self(this);
        const quint64 generation = m_generation;
        m_c.polisher.polish(transcript, polish, [self, generation, transcript](const Outcome& polished) {
            if (self && self->m_generation == generation && self->m_polishing) {
                self->handlePolished(transcript, polished);
            }
        });
    } else {
        complete(transcript, transcript,
                 StatusLine::info(doneNote + QStringLiteral("未配置火山方舟 API Key，已使用原始识别文字。")));
    }
}

void RecordingRetry::handlePolished(const QString& rawText, const Outcome& result)
{
    m_polishing = false;
    if (!result.isSuccess()) {
        const QString description = result.errorDescription();
        m_c.log.write(QStringLiteral("retry polish failed; using raw text: ") + description);
        complete(rawText, rawText,
                 StatusLine::alert(doneNote + QStringLiteral("轻度整理失败，已使用原始识别文字：") + description));
        return;
    }
    const QString polished = OutsideText::cleanForInsertion(result.value());
    const PolishVerdict verdict = m_c.polishAcceptance.judge(rawText, polished, m_c.vocabulary.words());
    if (verdict.text) {
        m_c.log.write(QStringLiteral("retry polish success finalCharacters=") + count(*verdict.text));
        complete(rawText, *verdict.text, StatusLine::info(doneNote));
        return;
    }
    m_c.log.write(QStringLiteral("retry polish rejected: ") + verdict.reason + QStringLiteral("; using raw text"));
    complete(rawText, rawText,
             StatusLine::info(doneNote + QStringLiteral("轻度整理结果改动过大，已为你保留并使用原始识别文字。")));
}

void RecordingRetry::complete(const QString& rawText, const QString& finalText, const StatusLine& note)
{
    m_c.history.complete(*m_current, rawText, m_c.finalText != nullptr ? m_c.finalText->shape(finalText) : finalText);
    m_c.log.write(QStringLiteral("retry completed id=") + idText(*m_current));
    end(note);
}

void RecordingRetry::end(const StatusLine& note)
{
    const QUuid id = *m_current;
    m_current.reset();
    m_pcm.clear();
    m_sent = 0;
    m_polishing = false;
    Q_EMIT finished(id, note);
    // Queued, so a handler of finished() sees this retry over before the next one begins.
    QMetaObject::invokeMethod(this, &RecordingRetry::startNext, Qt::QueuedConnection);
}
