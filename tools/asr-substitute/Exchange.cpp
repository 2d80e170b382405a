/*
 * Plays the server end of one dictation WebSocket connection, checking what the client sends and
 * answering as a script directs. The first message in a known framing fixes the dialect: sequence
 * framing is handed to a SequenceExchange, event framing is handled here. There, m_expecting steps
 * from StartConnection to StartSession to audio and FinishSession, and a frame out of that order
 * is reported without moving it. Each handler reports its findings and passes its normal reply to
 * answer(), which sends it, delays it or puts a scripted misbehaviour in its place. The object
 * lives until its socket disconnects.
 */
#include "Exchange.h"

#include "SequenceExchange.h"
#include "WireFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

namespace {

// Gives nullopt for malformed JSON and also for valid JSON whose top level is not an object, such
// as [1], so callers have a single failure to report.
std::optional<QJsonObject> jsonObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

} // namespace

// Text that is harmful if shown or pasted raw: NUL, BEL, the escape sequence that ends a bracketed
// paste, a right-to-left override and a CR LF, between ordinary characters that show whether the
// rest survived.
QString controlsTranscript()
{
    return QStringLiteral("你好") + QChar(u'\0') + QStringLiteral("\a\x1b[201~") + QChar(0x202E) +
           QStringLiteral("世界\r\n。");
}

// The line feed makes the second part look like a log line of its own if a client logs the text
// unescaped. The whole is 400035 bytes, 35 of them before the filler.
QByteArray hugeText()
{
    return "first line\nVOXMERE forged log line " + QByteArray(400000, 'x');
}

QString longCloseReason()
{
    // The most a close frame carries: 123 bytes.
    QString reason = QStringLiteral("closing\n\x1b[31m") + QChar(0x202E) + QStringLiteral(" ");
    // The count is in UTF-8 bytes, not characters: the start takes 17 (the override alone takes
    // 3), so 106 one-byte letters bring it to exactly 123. A close frame's payload is limited to
    // 125 bytes, and the status code takes 2.
    while (reason.toUtf8().size() < 123) {
        reason += QLatin1Char('r');
    }
    return reason;
}

Exchange::Exchange(QWebSocket* socket, const Script& script, Report& report, QString requestID, QString path,
                   QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_script(script)
    , m_report(report)
    , m_requestID(std::move(requestID))
    , m_path(std::move(path))
{
    // The exchange owns the socket from here on, so deleting the exchange deletes the socket too.
    socket->setParent(this);
    // A size of 0 keeps Qt's default; a positive one splits longer messages into several WebSocket
    // frames, which the client has to join again.
    if (script.frameSize > 0) {
        socket->setOutgoingFrameSize(static_cast<quint64>(script.frameSize));
    }
    connect(socket, &QWebSocket::binaryMessageReceived, this, &Exchange::binaryMessage);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString&) { m_report.violation(QStringLiteral("the client sent a text message")); });
    // The deletion is deferred because this runs inside the socket's own signal, and the socket is
    // a child that would be destroyed with the exchange.
    connect(socket, &QWebSocket::disconnected, this, [this] {
        m_report.line(QStringLiteral("CLOSED %1").arg(static_cast<int>(m_socket->closeCode())));
        deleteLater();
    });
}

void Exchange::binaryMessage(const QByteArray& message)
{
    if (m_refused) {
        return; // the client has been told; what it still sends on this connection goes unanswered
    }
    // The dialect is settled once; later messages are not tested again. An unrecognised message
    // leaves it unset, so the next one gets another chance to choose.
    if (!m_dialect) {
        // A frame of neither framing is left to the event checks below, which name what is wrong.
        if (const std::optional<WireFormat::Dialect> framed = WireFormat::framedAs(message)) {
            const bool speaks = *framed == WireFormat::Dialect::event ? m_script.speaksEvent : m_script.speaksSequence;
            if (!speaks) {
                // The low four bits of the second byte are quoted back in the error text: a byte
                // of 0x14 gives flags 4.
                refuseDialect(*framed, static_cast<quint8>(message[1]) & 0x0F);
                return;
            }
            m_dialect = framed;
            m_report.line(QStringLiteral("DIALECT ") + WireFormat::dialectName(*framed));
            if (*framed == WireFormat::Dialect::sequence) {
                m_sequence = new SequenceExchange(m_socket, m_script, m_report, m_path, this);
            }
        }
    }
    // Comes after the choice above, so the message that selected sequence framing is itself the
    // first one passed on.
    if (m_sequence) {
        m_sequence->binaryMessage(message);
        return;
    }
    const WireFormat::ClientFrame frame = WireFormat::parseClientFrame(message);
    // A frame that cannot be parsed gets no reply and leaves m_expecting as it was, so the client
    // may still send the right frame.
    if (!frame.problem.isEmpty()) {
        m_report.violation(frame.problem);
        return;
    }
    const auto unexpected = [this, &frame](const char* expected) {
        m_report.violation(QStringLiteral("event %1 while expecting %2").arg(frame.event).arg(QLatin1String(expected)));
    };
    switch (m_expecting) {
    case Expecting::startConnection:
        if (frame.event != 1) {
            return unexpected("StartConnection (1)");
        }
        return onStartConnection(frame.payload);
    case Expecting::startSession:
        if (frame.event != 100) {
            return unexpected("StartSession (100)");
        }
        return onStartSession(frame.sessionID.value_or(QString()), frame.payload);
    case Expecting::audioOrFinish:
        // Event number and message type must both match. Event 200 with message type 1 is
        // therefore reported as unexpected, although its number is the one named as expected.
        if (frame.event == 200 && frame.messageType == 2) {
            return onAudio(frame.sessionID.value_or(QString()), frame.payload);
        }
        if (frame.event == 102 && frame.messageType == 1) {
            return onFinishSession(frame.sessionID.value_or(QString()), frame.payload);
        }
        return unexpected("audio (200) or FinishSession (102)");
    case Expecting::nothing:
        return unexpected("no more frames after FinishSession");
    }
}

// Setting m_refused first makes binaryMessage ignore whatever follows, so a connection is refused
// once. A setting other than "silent" or "close" gets the error frame, after which send() may also
// close the socket.
void Exchange::refuseDialect(WireFormat::Dialect framed, int flags)
{
    m_refused = true;
    m_report.line(QStringLiteral("REFUSED-DIALECT %1 %2").arg(WireFormat::dialectName(framed), m_script.otherDialect));
    if (m_script.otherDialect == QLatin1String("silent")) {
        return;
    }
    if (m_script.otherDialect == QLatin1String("close")) {
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    // As a service answers a frame it cannot take apart: an error frame, the same in both framings.
    send(WireFormat::errorFrame(
        45000001, QStringLiteral("[Invalid request] cannot parse a frame with flags %1").arg(flags).toUtf8(),
        !m_script.plain));
}

void Exchange::onStartConnection(const QByteArray& payload)
{
    const std::optional<QJsonObject> document = jsonObject(payload);
    const QString problem = document ? WireFormat::checkConnectionDocument(*document)
                                     : QStringLiteral("StartConnection payload is not a JSON object");
    // A bad document is reported but does not end the exchange: the normal reply still follows, so
    // one run can show later violations as well.
    if (!problem.isEmpty()) {
        m_report.violation(QStringLiteral("StartConnection: ") + problem);
    }
    m_report.line(QStringLiteral("FRAME 1"));
    // The state moves before the reply is sent, here and in the later phases. A delayed or
    // withheld reply thus does not make the client's next frame count as unexpected.
    m_expecting = Expecting::startSession;
    answer(Phase::connect, 50, [this] { send(WireFormat::eventFrame(50, QByteArray(), "{}", !m_script.plain)); });
}

bool Exchange::checkSessionID(const QString& sessionID, const char* frameName)
{
    if (sessionID != m_sessionID) {
        m_report.violation(QStringLiteral("%1 carries session id \"%2\", not \"%3\"")
                               .arg(QLatin1String(frameName), sessionID, m_sessionID));
        return false;
    }
    return true;
}

void Exchange::onStartSession(const QString& sessionID, const QByteArray& payload)
{
    if (!WireFormat::isCanonicalUuid(sessionID)) {
        m_report.violation(QStringLiteral("session id \"%1\" is not an upper-case UUID").arg(sessionID));
    }
    if (sessionID == m_requestID) {
        m_report.violation(QStringLiteral("session id equals X-Api-Request-Id"));
    }
    // Stored even if the checks above failed, so later frames are compared with the id the client
    // really sent, and replies carry it.
    m_sessionID = sessionID;
    m_report.line(QStringLiteral("SESSION ") + sessionID);
    const std::optional<QJsonObject> document = jsonObject(payload);
    const QString problem = document ? WireFormat::checkSessionDocument(*document)
                                     : QStringLiteral("StartSession payload is not a JSON object");
    if (!problem.isEmpty()) {
        m_report.violation(QStringLiteral("StartSession: ") + problem);
    }
    // What the client asked for, so a test can check it.
    const QJsonObject session = document.value_or(QJsonObject());
    // An unreadable payload is described as an empty object, so the FRAME 100 line appears in any
    // case.
    m_report.line(QStringLiteral("FRAME 100 ") + WireFormat::describeSession(session));
    m_expecting = Expecting::audioOrFinish;
    answer(Phase::session, 150,
           [this] { send(WireFormat::eventFrame(150, m_sessionID.toUtf8(), "{}", !m_script.plain)); });
}

void Exchange::onAudio(const QString& sessionID, const QByteArray& pcm)
{
    // The result is ignored on purpose of flow: a frame with the wrong id is reported, yet still
    // counted, recorded and answered.
    checkSessionID(sessionID, "audio frame");
    ++m_audioFrames;
    m_report.line(QStringLiteral("AUDIO %1 %2").arg(pcm.size()).arg(QString::fromLatin1(pcm.left(4).toHex())));
    if (!m_script.audioRecordPath.isEmpty()) {
        QFile record(m_script.audioRecordPath);
        // The file is reopened for each frame and appended to, so audio from earlier frames,
        // sessions or runs stays in it.
        if (!record.open(QIODevice::WriteOnly | QIODevice::Append) || record.write(pcm) != pcm.size()) {
            m_report.line(QStringLiteral("ERROR cannot record audio: ") + record.errorString());
        }
    }
    // Copied because the first reply may run after a delay, when m_audioFrames could already be
    // higher.
    const int count = m_audioFrames;
    const auto interim = [this, count] {
        if (!m_script.interim) {
            return;
        }
        // Odd frames give event 450 and even ones 451, with the transcript growing by one UTF-16
        // unit per frame. For "hello", frame 1 sends 450 with "h", frame 2 sends 451 with "he",
        // and from frame 5 on the text is complete.
        const quint32 event = count % 2 == 1 ? 450 : 451;
        send(WireFormat::eventFrame(event, m_sessionID.toUtf8(), resultDocument(m_script.transcript.left(count)),
                                    !m_script.plain));
    };
    // Only the first audio frame goes through answer(), so the scripted action and the delay apply
    // once. They apply even with interim results off, when the normal reply sends nothing.
    if (count == 1) {
        answer(Phase::audio, 450, interim);
    } else {
        interim();
    }
}

void Exchange::onFinishSession(const QString& sessionID, const QByteArray& payload)
{
    checkSessionID(sessionID, "FinishSession");
    const std::optional<QJsonObject> document = jsonObject(payload);
    // FinishSession is held to the same document check as StartConnection.
    const QString problem = document ? WireFormat::checkConnectionDocument(*document)
                                     : QStringLiteral("FinishSession payload is not a JSON object");
    if (!problem.isEmpty()) {
        m_report.violation(QStringLiteral("FinishSession: ") + problem);
    }
    m_report.line(QStringLiteral("FRAME 102"));
    m_expecting = Expecting::nothing;
    answer(Phase::finish, 152,
           [this] { send(WireFormat::eventFrame(152, m_sessionID.toUtf8(), finalDocument(), !m_script.plain)); });
}

QByteArray Exchange::resultDocument(const QString& text) const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("text"), text}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray Exchange::finalDocument() const
{
    // The result object is present but holds neither text nor utterances.
    if (m_script.finalEmpty) {
        return QByteArrayLiteral("{\"result\":{}}");
    }
    // The final result comes as utterances, the way the service splits a longer dictation.
    const qsizetype half = m_script.transcript.size() / 2;
    // Half is rounded down, so "hello" goes out as "he" and "llo"; a client that reads only one
    // utterance loses part of the text.
    const QJsonArray utterances{QJsonObject{{QStringLiteral("text"), m_script.transcript.left(half)}},
                                QJsonObject{{QStringLiteral("text"), m_script.transcript.mid(half)}}};
    const QJsonObject result{{QStringLiteral("utterances"), utterances}};
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}).toJson(QJsonDocument::Compact);
}

// An empty id for event 50, since no session exists yet, and the client's own id otherwise. This
// is not nullopt, which the "no-id" action passes.
std::optional<QByteArray> Exchange::normalSessionID(quint32 event) const
{
    return event == 50 ? QByteArray() : m_sessionID.toUtf8();
}

QByteArray Exchange::normalPayload(quint32 event) const
{
    switch (event) {
    case 450:
        return resultDocument(m_script.transcript.left(1));
    case 152:
        return finalDocument();
    default:
        return QByteArrayLiteral("{}");
    }
}

// The frame is built uncompressed and its gzip bit set afterwards, so the given bytes go out
// untouched. Asking eventFrame to compress would wrap damaged gzip data in a sound layer.
void Exchange::sendMarkedGzip(quint32 event, const QByteArray& payloadBytes)
{
    QByteArray frame = WireFormat::eventFrame(event, normalSessionID(event), payloadBytes, false);
    frame[2] = static_cast<char>(frame[2] | 0x01);
    send(frame);
}

void Exchange::repeatSessionStarted()
{
    // Until the client goes away: a client that re-arms its deadline on each one never ends.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    send(WireFormat::eventFrame(150, m_sessionID.toUtf8(), "{}", !m_script.plain));
    // Each call arms the next, so the chain stops once the socket is no longer connected or the
    // exchange is deleted.
    QTimer::singleShot(100, this, &Exchange::repeatSessionStarted);
}

// Error frames must pass through here for closeAfterError to take effect; the close follows the
// send, so the client can read the error first.
void Exchange::send(const QByteArray& frame)
{
    m_socket->sendBinaryMessage(frame);
    if (m_script.closeAfterError && WireFormat::isErrorFrame(frame)) {
        m_socket->close(QWebSocketProtocol::CloseCodeNormal); // as the service ends a failed session
    }
}

// An action is a verb with optional fields after colons. The last field runs to the end, so
// "error:45000001:a:b" gives code 45000001 and message "a:b". An empty or unknown verb leaves the
// normal reply in place.
void Exchange::answer(Phase phase, quint32 normalEvent, std::function<void()> normal)
{
    const QString action = m_script.actions.value(phase);
    const QString verb = action.section(QLatin1Char(':'), 0, 0);
    const bool compress = !m_script.plain;
    std::function<void()> run = normal;
    // Returns before the delay is considered, so STALLING is reported at once and nothing is sent
    // for this phase.
    if (verb == QLatin1String("silent")) {
        m_report.line(QStringLiteral("STALLING"));
        return;
    } else if (verb == QLatin1String("fail")) {
        const QByteArray reason = action.section(QLatin1Char(':'), 1).toUtf8();
        run = [this, reason, compress] { send(WireFormat::eventFrame(51, QByteArray(), reason, compress)); };
    } else if (verb == QLatin1String("fail-invalid")) {
        // These bytes are not valid UTF-8, so the client's decoding of the failure reason is put
        // to the test.
        run = [this, compress] {
            send(WireFormat::eventFrame(51, QByteArray(), QByteArray("\xff\xfe\xfd"), compress));
        };
    } else if (verb == QLatin1String("error") || verb == QLatin1String("error-plain")) {
        const quint32 code = action.section(QLatin1Char(':'), 1, 1).toUInt();
        const QByteArray message = action.section(QLatin1Char(':'), 2).toUtf8();
        const bool gzipMessage = verb == QLatin1String("error");
        run = [this, code, message, gzipMessage] { send(WireFormat::errorFrame(code, message, gzipMessage)); };
    } else if (verb == QLatin1String("wrong-id")) {
        // The id has the usual upper-case form and differs only in value, so a client must compare
        // it with its own to notice.
        run = [this, normalEvent, compress] {
            const QByteArray otherID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
            send(WireFormat::eventFrame(normalEvent, otherID, finalDocument(), compress));
        };
    } else if (verb == QLatin1String("no-id")) {
        run = [this, normalEvent] { send(WireFormat::eventFrame(normalEvent, std::nullopt, std::nullopt, false)); };
    } else if (verb == QLatin1String("text")) {
        run = [this, normal] {
            m_socket->sendTextMessage(QStringLiteral("substitute says hello"));
            normal();
        };
    } else if (verb == QLatin1String("drop")) {
        // abort() drops the connection without a closing handshake, unlike "close" below.
        run = [this] { m_socket->abort(); };
    } else if (verb == QLatin1String("close")) {
        run = [this] { m_socket->close(QWebSocketProtocol::CloseCodeNormal); };
    } else if (verb == QLatin1String("short")) {
        // The frame ends at its third byte, whose low bit claims gzip, with nothing after it.
        run = [this] { send(QByteArrayLiteral("\x11\x94\x11")); };
    } else if (verb == QLatin1String("garbage")) {
        run = [this, normalEvent] {
            QByteArray frame = WireFormat::eventFrame(normalEvent, m_sessionID.toUtf8(), "this is not gzip", false);
            frame[2] = static_cast<char>(frame[2] | 0x01); // claims gzip
            send(frame);
        };
    } else if (verb == QLatin1String("early-final")) {
        // m_expecting is left alone, so the client's remaining audio and FinishSession are still
        // accepted after this premature result.
        run = [this, normal] {
            normal();
            send(WireFormat::eventFrame(152, m_sessionID.toUtf8(), finalDocument(), !m_script.plain));
        };
    } else if (verb == QLatin1String("oversized")) {
        run = [this] {
            // One byte over the client's 1 MiB limit: a result document padded with spaces.
            QByteArray frame = WireFormat::eventFrame(450, m_sessionID.toUtf8(), QByteArray(), false);
            const QByteArray document = resultDocument(m_script.transcript);
            // The two fours cancel out: padding, document and the empty frame's size add up to
            // 1048577 bytes. The spaces come before the JSON, where they are legal, so size alone
            // is at fault.
            const qsizetype padding = 1024 * 1024 + 1 - (frame.size() - 4) - 4 - document.size();
            send(WireFormat::eventFrame(450, m_sessionID.toUtf8(), QByteArray(padding, ' ') + document, false));
        };
    } else if (verb == QLatin1String("gzip-bomb")) {
        run = [this, normalEvent] {
            // Eight MiB of spaces shrink to very little when compressed, and the JSON after them
            // stays valid, so only a limit on the inflated size can stop it.
            const QByteArray bomb = QByteArray(8 * 1024 * 1024, ' ') + normalPayload(normalEvent);
            sendMarkedGzip(normalEvent, WireFormat::gzip(bomb));
        };
    } else if (verb == QLatin1String("truncated-gzip")) {
        run = [this, normalEvent] {
            const QByteArray member = WireFormat::gzip(normalPayload(normalEvent));
            sendMarkedGzip(normalEvent, member.left(member.size() - 10)); // no trailer, the last block cut
        };
    } else if (verb == QLatin1String("bad-crc")) {
        run = [this, normalEvent] {
            QByteArray member = WireFormat::gzip(normalPayload(normalEvent));
            // A gzip member ends with a four-byte CRC and a four-byte length, so this is the CRC's
            // first byte. The XOR always changes it, while the compressed data stays intact.
            member[member.size() - 8] = static_cast<char>(member[member.size() - 8] ^ 0x5A);
            sendMarkedGzip(normalEvent, member);
        };
    } else if (verb == QLatin1String("broken-json")) {
        run = [this, normalEvent, compress] {
            // The string and both objects are left open, so the payload inflates properly but does
            // not parse.
            const QByteArray broken = R"({"result":{"text":")" + m_script.transcript.toUtf8();
            send(WireFormat::eventFrame(normalEvent, normalSessionID(normalEvent), broken, compress));
        };
    } else if (verb == QLatin1String("controls")) {
        run = [this, normalEvent, compress] {
            // The JSON writer escapes the control characters, so the document is valid and they
            // reappear only once the client has decoded it.
            send(WireFormat::eventFrame(normalEvent, normalSessionID(normalEvent), resultDocument(controlsTranscript()),
                                        compress));
        };
    } else if (verb == QLatin1String("fail-huge")) {
        run = [this, compress] { send(WireFormat::eventFrame(51, QByteArray(), hugeText(), compress)); };
    } else if (verb == QLatin1String("error-huge")) {
        run = [this, compress] { send(WireFormat::errorFrame(45009999, hugeText(), compress)); };
    } else if (verb == QLatin1String("repeat-started")) {
        run = [this] { repeatSessionStarted(); };
    } else if (verb == QLatin1String("close-long")) {
        run = [this] { m_socket->close(QWebSocketProtocol::CloseCodeNormal, longCloseReason()); };
    } else if (verb == QLatin1String("text-flood")) {
        run = [this, normal] {
            for (int i = 1; i <= 10; ++i) {
                m_socket->sendTextMessage(QStringLiteral("substitute text frame %1\nforged line").arg(i));
            }
            normal();
        };
    } else if (verb == QLatin1String("late-connection-started")) {
        run = [this, normal, compress] {
            send(WireFormat::eventFrame(50, QByteArray(), "{}", compress));
            normal();
        };
    }
    if (m_script.delayMs > 0) {
        // Tying the timer to this object cancels the reply if the client disconnects first and the
        // exchange is deleted; the lambdas would otherwise use a dead object.
        QTimer::singleShot(m_script.delayMs, this, run);
    } else {
        run();
    }
}
