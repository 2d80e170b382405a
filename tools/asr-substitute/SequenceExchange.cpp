#include "SequenceExchange.h"

#include "Exchange.h"
#include "WireFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

SequenceExchange::SequenceExchange(QWebSocket* socket, const Script& script, Report& report, QString path,
                                   QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_script(script)
    , m_report(report)
    , m_numberedResults(path.section(QLatin1Char('?'), 0, 0).endsWith(QLatin1String("/bigmodel")))
{
}

void SequenceExchange::binaryMessage(const QByteArray& message)
{
    const WireFormat::SequenceClientFrame frame = WireFormat::parseSequenceClientFrame(message);
    if (!frame.problem.isEmpty()) {
        m_report.violation(frame.problem);
        return;
    }
    ++m_received;
    // The service counts every packet; a numbered one must say where it stands.
    if (frame.sequence) {
        const qint32 expected = (frame.flags & 2) ? -m_received : m_received;
        if (*frame.sequence != expected) {
            m_report.violation(
                QStringLiteral("packet %1 is numbered %2, not %3").arg(m_received).arg(*frame.sequence).arg(expected));
            sendError(WireFormat::errorFrame(
                45000000,
                QStringLiteral("[Invalid request] autoAssignedSequence (%1) mismatch sequence in request (%2)")
                    .arg(expected)
                    .arg(*frame.sequence)
                    .toUtf8(),
                !m_script.plain));
            m_expecting = Expecting::nothing;
            return;
        }
    }
    switch (m_expecting) {
    case Expecting::request:
        if (frame.messageType != 1 || (frame.flags & 2)) {
            m_report.violation(
                QStringLiteral("message type %1 while expecting the full request").arg(frame.messageType));
            return;
        }
        return onRequest(frame.payload);
    case Expecting::audioOrLast:
        if (frame.messageType != 2) {
            m_report.violation(QStringLiteral("a second full request"));
            return;
        }
        if (frame.flags & 2) {
            return onLast(frame.payload);
        }
        return onAudio(frame.payload);
    case Expecting::nothing:
        m_report.violation(QStringLiteral("a packet after the last packet"));
        return;
    }
}

void SequenceExchange::sendError(const QByteArray& frame)
{
    m_socket->sendBinaryMessage(frame);
    if (m_script.closeAfterError) {
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

void SequenceExchange::onRequest(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    const QString problem = document.isObject() ? WireFormat::checkSessionDocument(document.object())
                                                : QStringLiteral("the full request is not a JSON object");
    if (!problem.isEmpty()) {
        m_report.violation(QStringLiteral("full request: ") + problem);
    }
    const QJsonObject session = document.object();
    m_wav = session.value(QLatin1String("audio")).toObject().value(QLatin1String("format")).toString() ==
            QLatin1String("wav");
    m_report.line(QStringLiteral("REQUEST ") + WireFormat::describeSession(session));
    m_expecting = Expecting::audioOrLast;
    answer(Phase::connect, [this] { sendResult(resultDocument(QString()), false); });
}

void SequenceExchange::record(const QByteArray& received)
{
    QByteArray pcm = received;
    if (m_wav && m_audioPackets == 0 && m_audioBytes == 0) {
        // A WAV stream's header travels in its first audio packet.
        const std::optional<QByteArray> samples = WireFormat::pcmAfterWavHeader(received);
        if (!samples) {
            m_report.violation(
                QStringLiteral("the first audio packet of a wav stream has no WAV header of 16 kHz 16-bit mono PCM"));
            return;
        }
        m_report.line(QStringLiteral("WAV-HEADER %1").arg(received.size() - samples->size()));
        pcm = *samples;
    }
    m_audioBytes += pcm.size();
    m_report.line(QStringLiteral("AUDIO %1 %2").arg(pcm.size()).arg(QString::fromLatin1(pcm.left(4).toHex())));
    if (!m_script.audioRecordPath.isEmpty()) {
        QFile file(m_script.audioRecordPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(pcm) != pcm.size()) {
            m_report.line(QStringLiteral("ERROR cannot record audio: ") + file.errorString());
        }
    }
}

void SequenceExchange::onAudio(const QByteArray& pcm)
{
    record(pcm);
    const int count = ++m_audioPackets;
    const auto interim = [this, count] {
        if (m_script.interim) {
            sendResult(resultDocument(m_script.transcript.left(count)), false);
        }
    };
    if (count == 1) {
        answer(Phase::audio, interim);
    } else {
        interim();
    }
}

void SequenceExchange::onLast(const QByteArray& pcm)
{
    if (!pcm.isEmpty()) {
        record(pcm);
    }
    m_report.line(QStringLiteral("LAST packet=%1 bytes=%2").arg(m_received).arg(pcm.size()));
    m_expecting = Expecting::nothing;
    answer(Phase::finish, [this] { sendResult(finalDocument(), true); });
}

void SequenceExchange::sendResult(const QByteArray& document, bool last)
{
    ++m_answers;
    if (last) {
        m_socket->sendBinaryMessage(WireFormat::sequenceResponse(3, -m_answers, document, !m_script.plain));
    } else if (m_numberedResults) {
        m_socket->sendBinaryMessage(WireFormat::sequenceResponse(1, m_answers, document, !m_script.plain));
    } else {
        m_socket->sendBinaryMessage(WireFormat::sequenceResponse(0, std::nullopt, document, !m_script.plain));
    }
}

QByteArray SequenceExchange::resultDocument(const QString& text) const
{
    const QJsonObject document{
        {QStringLiteral("audio_info"), QJsonObject{{QStringLiteral("duration"), double(m_audioBytes / 32)}}},
        {QStringLiteral("result"), QJsonObject{{QStringLiteral("text"), text}}},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QByteArray SequenceExchange::finalDocument() const
{
    const QString text = m_script.finalEmpty ? QString() : m_script.transcript;
    const qsizetype half = text.size() / 2;
    QJsonArray utterances;
    if (!text.isEmpty()) {
        utterances = QJsonArray{
            QJsonObject{{QStringLiteral("text"), text.left(half)}, {QStringLiteral("definite"), true}},
            QJsonObject{{QStringLiteral("text"), text.mid(half)}, {QStringLiteral("definite"), true}},
        };
    }
    const QJsonObject document{
        {QStringLiteral("audio_info"), QJsonObject{{QStringLiteral("duration"), double(m_audioBytes / 32)}}},
        {QStringLiteral("result"),
         QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("utterances"), utterances}}},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

void SequenceExchange::answer(Phase phase, std::function<void()> normal)
{
    const QString action = m_script.actions.value(phase);
    const QString verb = action.section(QLatin1Char(':'), 0, 0);
    std::function<void()> run = normal;
    if (verb == QLatin1String("silent")) {
        m_report.line(QStringLiteral("STALLING"));
        return;
    } else if (verb == QLatin1String("error") || verb == QLatin1String("error-plain")) {
        const quint32 code = action.section(QLatin1Char(':'), 1, 1).toUInt();
        const QByteArray message = action.section(QLatin1Char(':'), 2).toUtf8();
        const bool gzipMessage = verb == QLatin1String("error");
        run = [this, code, message, gzipMessage] { sendError(WireFormat::errorFrame(code, message, gzipMessage)); };
    } else if (verb == QLatin1String("drop")) {
        run = [this] { m_socket->abort(); };
    } else if (verb == QLatin1String("close")) {
        run = [this] { m_socket->close(QWebSocketProtocol::CloseCodeNormal); };
    } else if (verb == QLatin1String("text")) {
        run = [this, normal] {
            m_socket->sendTextMessage(QStringLiteral("substitute says hello"));
            normal();
        };
    } else if (verb == QLatin1String("early-final")) {
        run = [this, normal] {
            normal();
            sendResult(finalDocument(), true);
        };
    } else if (verb == QLatin1String("broken-json")) {
        run = [this] { sendResult(R"({"result":{"text":")" + m_script.transcript.toUtf8(), false); };
    } else if (verb == QLatin1String("controls")) {
        run = [this, phase] { sendResult(resultDocument(controlsTranscript()), phase == Phase::finish); };
    } else if (!verb.isEmpty()) {
        m_report.line(QStringLiteral("UNSUPPORTED %1 in the sequence dialect; answering normally").arg(action));
    }
    if (m_script.delayMs > 0) {
        QTimer::singleShot(m_script.delayMs, this, run);
    } else {
        run();
    }
}
