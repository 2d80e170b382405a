/*
 * Runs one recognition session at a time over a WebSocket. Socket events, the timer and finish()
 * are passed to m_state, which answers with a SessionStep; apply() carries that step out by
 * sending frames, changing the dialect or ending the session. Frames are encoded by m_dialect and
 * wait in m_outbox until the socket is open, while m_audio keeps chunks that may have to be sent
 * again. A session ends through succeed() or fail(), which report it, or through reset() alone,
 * which is silent.
 */
#include "asr/DoubaoASRSession.h"

#include "app/OutsideText.h"
#include "app/RecognitionResources.h"
#include "asr/RecognitionSocket.h"

#include <QUrl>
#include <QUuid>
#include <algorithm>

namespace {

QString canonicalUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A header value with a line break or another control character would end the header line early;
// such a value is never sent.
bool fitsInHeader(const QString& value)
{
    // Tab is let through although it is below 0x20, and 0x7f is refused. Characters above that
    // pass and go out as UTF-8.
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f; });
}

} // namespace

DoubaoASRSession::DoubaoASRSession(DiagnosticLog& log, ASRTimeouts timeouts)
    : m_log(log)
    , m_state(timeouts)
    , m_timeout(this)
    , m_refusalBodyWait(timeouts.refusalBody)
{
    m_clock.start();
    m_timeout.setSingleShot(true);
    // A coarse timer may fire a little early; the state then keeps its deadline and the timer is
    // armed again for the rest.
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, [this] { apply(m_state.deadlineReached(now())); });
}

DoubaoASRSession::~DoubaoASRSession()
{
    reset();
}

void DoubaoASRSession::start(quint64 generation, const RecognitionSettings& settings, RecognitionDialect first,
                             bool maySwitch, const QStringList& fallbackResources)
{
    // Drops a session still running without a completed signal, as reset() also clears its
    // generation.
    reset();
    m_settings = settings;
    m_fallbackResources = fallbackResources;
    m_generation = generation;
    const QString sessionID = canonicalUuid();
    m_dialect = WireDialects::make(first, sessionID);
    // The state and the dialect get the same session id, and the state must be started first:
    // openConnection() compares its request id with that session id.
    m_state.start(sessionID, now(), m_dialect->hasHandshake(), maySwitch);
    openConnection();
    // openConnection() may already have failed and reset the session, for example on a bad
    // endpoint. Arming the timer is left out then.
    if (m_state.isActive()) {
        armDeadline();
    }
}

void DoubaoASRSession::openConnection()
{
    const QString endpoint = m_settings ? m_settings->endpoint : QString();
    const QUrl url(endpoint, QUrl::StrictMode);
    // QUrl folds the scheme to lower case, so the raw text decides: only "wss" exactly.
    if (!m_settings || !url.isValid() || !endpoint.startsWith(QLatin1String("wss:")) || url.host().isEmpty()) {
        fail(ASRError(ASRError::Kind::invalidEndpoint));
        return;
    }
    const bool appKey = m_settings->credentialKind == SpeechCredentialKind::appKey;
    const QStringList values = appKey ? QStringList{m_settings->appID, m_settings->accessToken, m_settings->resourceID}
                                      : QStringList{m_settings->apiKey, m_settings->resourceID};
    // The values are checked together before a socket exists, so a bad one ends the session with
    // nothing sent.
    if (!std::all_of(values.begin(), values.end(), fitsInHeader)) {
        fail(ASRError(ASRError::Kind::invalidHeaderValue));
        return;
    }

    // Drawn again in the unlikely case that it equals the session id, so the two ids always
    // differ.
    QString requestID;
    do {
        requestID = canonicalUuid();
    } while (requestID == m_state.sessionID());
    WebSocketWire::Headers headers;
    if (appKey) {
        headers.emplaceBack(QByteArrayLiteral("X-Api-App-Key"), m_settings->appID.toUtf8());
        headers.emplaceBack(QByteArrayLiteral("X-Api-Access-Key"), m_settings->accessToken.toUtf8());
    } else {
        headers.emplaceBack(QByteArrayLiteral("X-Api-Key"), m_settings->apiKey.toUtf8());
    }
    headers.emplaceBack(QByteArrayLiteral("X-Api-Resource-Id"), m_settings->resourceID.toUtf8());
    headers.emplaceBack(QByteArrayLiteral("X-Api-Request-Id"), requestID.toUtf8());
    headers.emplaceBack(QByteArrayLiteral("X-Api-Sequence"), "-1");
    if (m_dialect->kind() == RecognitionDialect::sequence) {
        // The name the service's published protocol gives the id of a connection.
        headers.emplaceBack(QByteArrayLiteral("X-Api-Connect-Id"), requestID.toUtf8());
    }

    m_socket = new RecognitionSocket(maxIncomingMessageSize, this);
    m_socket->setRefusalBodyWait(m_refusalBodyWait);
    connect(m_socket, &RecognitionSocket::opened, this, &DoubaoASRSession::socketConnected);
    connect(m_socket, &RecognitionSocket::binaryMessage, this, &DoubaoASRSession::binaryMessage);
    connect(m_socket, &RecognitionSocket::textMessage, this, &DoubaoASRSession::textMessage);
    connect(m_socket, &RecognitionSocket::ended, this, &DoubaoASRSession::socketEnded);
    // Opened after the signals are connected, so none of its events can be missed.
    m_socket->open(url, headers);

    // Held in the outbox until the upgrade is through.
    sendFrame(m_dialect->encodeRequest(m_settings));
}

void DoubaoASRSession::socketConnected()
{
    m_serviceLogID = OutsideText::serviceLogID(m_socket->responseHeader("x-tt-logid"));
    // The request goes first; the audio a dialect without handshake sends at once follows it.
    const QList<QByteArray> frames = std::exchange(m_outbox, {});
    // Walks a local copy, because a failed transmit() resets the session, which clears m_outbox
    // and sets m_socket to null. The queue is emptied before connected() is applied, so frames
    // that step asks for come after the queued ones.
    for (const QByteArray& frame : frames) {
        if (!m_socket || !transmit(frame)) {
            return; // a send failed and ended the session
        }
    }
    apply(m_state.connected(now()));
}

void DoubaoASRSession::socketEnded(const ASRError& error)
{
    // m_socket is still set below, because closeSocket() disconnects a socket's signals from this
    // object when it lets go of it.
    if (!m_state.isActive()) {
        return;
    }
    if (m_serviceLogID.isEmpty()) {
        m_serviceLogID = OutsideText::serviceLogID(m_socket->responseHeader("x-tt-logid")); // a refused upgrade's
    }
    if (error.kind() == ASRError::Kind::httpRefused || error.kind() == ASRError::Kind::resourceNotGranted) {
        // The account's refusal: no dialect would fare better, so the session ends here.
        m_log.write(QStringLiteral("recognition upgrade refused: HTTP %1 for resource %2, log id %3: %4")
                        .arg(error.code())
                        .arg(m_settings ? m_settings->resourceID : QString(), m_serviceLogID,
                             OutsideText::serviceWords(error.message())));
        const bool appKey = m_settings && m_settings->credentialKind == SpeechCredentialKind::appKey;
        const ASRError refusal =
            error.withRequest(appKey ? QStringLiteral("APP ID 与 Access Token") : QStringLiteral("API Key"),
                              m_settings ? m_settings->resourceID : QString());
        // With A, B and C to try, refusals of A and B each move on to the next one. When C is
        // refused the fallbacks are used up and three refusals are recorded, so the error becomes
        // noResourceGranted. A single fixed resource records one refusal and keeps the error that
        // names it.
        if (error.kind() == ASRError::Kind::resourceNotGranted) {
            m_refusedResources.append(m_settings ? m_settings->resourceID : QString());
            if (!m_fallbackResources.isEmpty()) {
                tryNextResource();
                return;
            }
            if (m_refusedResources.size() > 1) {
                // Every resource the automatic choice knows was refused.
                apply(m_state.connectionLost(ASRError(ASRError::Kind::noResourceGranted, QString(), 403), now()));
                return;
            }
        }
        apply(m_state.connectionLost(refusal, now()));
        return;
    }
    apply(m_state.connectionLost(error, now()));
}

void DoubaoASRSession::binaryMessage(const QByteArray& message)
{
    if (!m_state.isActive()) {
        return;
    }
    if (message.size() > maxIncomingMessageSize) {
        fail(ASRError(ASRError::Kind::tooLarge)); // the socket's own limit should have stopped it
        return;
    }
    const DecodedMessage decoded = m_dialect->decode(message);
    if (const auto* error = std::get_if<ASRError>(&decoded)) {
        fail(*error);
        return;
    }
    if (const auto* compression = std::get_if<CompressionError>(&decoded)) {
        if (compression->kind() == CompressionError::Kind::outputTooLarge) {
            fail(ASRError(ASRError::Kind::tooLarge));
        } else {
            fail(compression->description());
        }
        return;
    }
    ServerMessage meaning = std::get<ServerMessage>(decoded);
    // A message that means nothing in the current dialect is tested against the other one. A match
    // is marked foreign, which tells the state that the service speaks the other dialect; the
    // state decides what follows.
    if (meaning.kind == ServerMessage::Kind::nothing && !meaning.inDialect &&
        WireDialects::recognizes(WireDialects::other(m_dialect->kind()), message)) {
        meaning.kind = ServerMessage::Kind::foreign;
        meaning.label = QStringLiteral("a message");
    }
    if (meaning.kind == ServerMessage::Kind::error && meaning.failure) {
        // The user sees what the code means; the service's own words are kept here.
        m_log.write(QStringLiteral("recognition service error %1: %2")
                        .arg(meaning.failure->code())
                        .arg(OutsideText::serviceWords(meaning.failure->message())));
    }
    apply(m_state.message(meaning, now()));
}

void DoubaoASRSession::textMessage(const QString& message)
{
    // A service that streams text frames must not flood the system log.
    if (!m_state.isActive() || m_textFramesLogged >= maxLoggedPerSession) {
        return;
    }
    ++m_textFramesLogged;
    m_log.system(QStringLiteral("Doubao ASR ignored text frame: ") + OutsideText::serviceWords(message));
}

void DoubaoASRSession::apply(const SessionStep& step)
{
    // The limit counts notes per session, not per connection: changing the dialect or the resource
    // doesn't set the counter back.
    if (step.note && m_notesLogged < maxLoggedPerSession) {
        ++m_notesLogged;
        m_log.write(*step.note);
    }
    // Nothing else in the step is carried out after a switch, as it would apply to the connection
    // just replaced. switchDialect() arms the deadline itself.
    if (step.switchDialect) {
        switchDialect(*step.switchDialect);
        return;
    }
    // The order of these sends matters: session start, then held audio, then finish. A false
    // result means that fail() has already reset the session and m_dialect is gone, so apply() has
    // to return at once.
    if (step.sendStartSession && !sendFrame(m_dialect->encodeSessionStart(m_settings))) {
        return;
    }
    if (step.flushAudio && !flushAudio()) {
        return;
    }
    if (step.sendFinish && !sendFrame(m_dialect->encodeFinish(m_settings))) {
        return;
    }
    // m_audioSent counts the chunks at the front of m_audio that have been handed over on this
    // connection. With 5 chunks held and 3 of them sent, the first 3 are removed, 2 stay and the
    // count returns to 0.
    if (!m_state.canSwitch() && m_audioSent > 0) {
        // The dialect is settled: what went out will not be sent again.
        m_audio.remove(0, m_audioSent);
        m_audioSent = 0;
    }
    // Emitted before the session can end below, because succeed() and fail() clear the generation
    // this signal needs.
    if (step.partial && m_generation) {
        Q_EMIT partialTranscript(*m_generation, *step.partial);
    }
    // A transcript wins if a step also holds a failure. Both ways out reset the session, so the
    // deadline is armed only when it goes on.
    if (step.transcript) {
        succeed(*step.transcript);
    } else if (step.failure) {
        fail(*step.failure);
    } else {
        armDeadline();
    }
}

void DoubaoASRSession::switchDialect(const QString& reason)
{
    const RecognitionDialect next = WireDialects::other(m_dialect->kind());
    m_log.write(QStringLiteral("recognition protocol switched from %1 to %2: %3")
                    .arg(WireDialects::name(m_dialect->kind()), WireDialects::name(next), reason));
    // The old socket is let go first, so its late events can't reach the new dialect. Queued
    // frames are thrown away because they are encoded for the old dialect; the chunks in m_audio
    // are raw and can be encoded again.
    closeSocket();
    m_outbox.clear();
    m_serviceLogID.clear();
    m_audioSent = 0; // everything from the key press goes out again
    const QString sessionID = canonicalUuid();
    m_dialect = WireDialects::make(next, sessionID);
    // Restarted before the connection opens, so that the request id is compared with the new
    // session id.
    m_state.restart(sessionID, now(), m_dialect->hasHandshake());
    openConnection();
    if (m_state.isActive()) {
        armDeadline();
    }
}

void DoubaoASRSession::tryNextResource()
{
    // Takes from the list without a check; socketEnded() calls this only when a fallback is left.
    const QString next = m_fallbackResources.takeFirst();
    // Logged before the members below change, while they still name the refused resource and its
    // log id.
    m_log.write(QStringLiteral("recognition resource %1 is not granted to this account (log id %2); trying %3")
                    .arg(m_settings->resourceID, m_serviceLogID, next));
    closeSocket();
    m_outbox.clear();
    m_serviceLogID.clear();
    m_audioSent = 0; // nothing went out on the refused connection; all of it goes on the next
    // Written into the settings because openConnection() builds the resource header from them and
    // succeed() reports the resource from them.
    m_settings->resourceID = next;
    const QString sessionID = canonicalUuid();
    // The dialect kind stays, as a refused resource says nothing about it, but the encoder is made
    // anew for the new session id.
    m_dialect = WireDialects::make(m_dialect->kind(), sessionID);
    m_state.restart(sessionID, now(), m_dialect->hasHandshake());
    openConnection();
    if (m_state.isActive()) {
        armDeadline();
    }
}

void DoubaoASRSession::armDeadline()
{
    // The timer always aims at the state's deadline; it never grants more time than that.
    const std::optional<qint64> deadline = m_state.deadline();
    if (!deadline) {
        m_timeout.stop();
        return;
    }
    // A deadline already past is cut to zero: with a deadline of 15000 and a clock at 15040 the
    // timer gets 0 instead of -40 and fires on the next pass of the event loop.
    m_timeout.start(static_cast<int>(std::max<qint64>(0, *deadline - now())));
}

bool DoubaoASRSession::flushAudio()
{
    while (m_audioSent < m_audio.size()) {
        // A chunk counts as sent even when it only went to the outbox. On failure the count must
        // not be raised, as reset() has just set it to 0 and emptied m_audio.
        if (!sendFrame(m_dialect->encodeAudio(m_audio.at(m_audioSent)))) {
            return false;
        }
        ++m_audioSent;
    }
    return true;
}

// Returns true when the frame was taken by the socket or queued for it. False means the session
// has already been ended and reported, so callers just return and don't call fail() again.
bool DoubaoASRSession::sendFrame(const EncodedFrame& encoded)
{
    if (!m_socket) {
        fail(ASRError(ASRError::Kind::notConnected));
        return false;
    }
    if (const auto* error = std::get_if<CompressionError>(&encoded)) {
        fail(error->description());
        return false;
    }
    const QByteArray& frame = std::get<QByteArray>(encoded);
    if (m_socket->isOpen()) {
        return transmit(frame);
    }
    m_outbox.append(frame);
    return true;
}

bool DoubaoASRSession::transmit(const QByteArray& frame)
{
    // A message the socket did not take whole is a failed send.
    if (!m_socket->sendBinary(frame)) {
        // The socket's error text is read while building the argument, before fail() lets go of
        // the socket.
        fail(ASRError(ASRError::Kind::transportFailed, m_socket->errorString()));
        return false;
    }
    return true;
}

void DoubaoASRSession::sendPCM(const QByteArray& chunk)
{
    switch (m_state.phase()) {
    case RecognitionSessionState::Phase::handshaking:
    case RecognitionSessionState::Phase::connecting:
    case RecognitionSessionState::Phase::starting:
        // Held until a step from the state asks for flushAudio(), so speech from before the
        // service is ready isn't lost.
        m_audio.append(chunk);
        break;
    case RecognitionSessionState::Phase::streaming:
        if (m_state.canSwitch()) {
            // Kept until the dialect is settled, in case it all has to go out again.
            m_audio.append(chunk);
            // Sends from m_audioSent on, which covers the new chunk and leaves out those already
            // sent.
            flushAudio();
        } else {
            sendFrame(m_dialect->encodeAudio(chunk));
        }
        break;
    case RecognitionSessionState::Phase::idle:
    case RecognitionSessionState::Phase::finishing:
        // With no session, or once finishing has begun, a late chunk is dropped.
        break;
    }
}

void DoubaoASRSession::finish()
{
    apply(m_state.finish(now()));
}

void DoubaoASRSession::cancel()
{
    // Clears the generation without emitting completed, so a cancelled session reports nothing.
    reset();
}

void DoubaoASRSession::succeed(const QString& text)
{
    // What the signal needs is copied first, since reset() clears it. The signal goes out last,
    // when the session is idle again.
    const std::optional<quint64> generation = m_generation;
    const RecognitionDialect dialect = m_dialect ? m_dialect->kind() : RecognitionDialect::event;
    const QString resourceID = m_settings ? m_settings->resourceID : QString();
    reset();
    if (generation) {
        Q_EMIT completed(*generation, true, text, dialect, QString(), resourceID);
    }
}

void DoubaoASRSession::fail(const ASRError& error)
{
    fail(error.description());
}

void DoubaoASRSession::fail(const QString& description)
{
    // The generation is gone after the first end of a session, so a second call finds none and
    // emits nothing. Each start() thus leads to at most one completed signal.
    const std::optional<quint64> generation = m_generation;
    const RecognitionDialect dialect = m_dialect ? m_dialect->kind() : RecognitionDialect::event;
    const QString serviceLogID = m_serviceLogID;
    const QString resourceID = m_settings ? m_settings->resourceID : QString();
    reset();
    if (generation) {
        Q_EMIT completed(*generation, false, description, dialect, serviceLogID, resourceID);
    }
}

void DoubaoASRSession::closeSocket()
{
    if (m_socket) {
        // The member becomes null before the socket is closed, so sendFrame() can't use a socket
        // on its way out.
        RecognitionSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        // The close frame (1001, going away) actually leaves: the socket stays until the service
        // answers it or its grace period is over.
        socket->closeAndDispose(1001);
    }
}

void DoubaoASRSession::reset()
{
    // Brings the session back to idle from whatever point it had reached. A new member that
    // belongs to one session has to be cleared here, or its value carries over into the next.
    m_timeout.stop();
    closeSocket();
    m_state.reset();
    m_dialect.reset();
    m_outbox.clear();
    m_audio.clear();
    m_audioSent = 0;
    m_settings.reset();
    m_generation.reset();
    m_serviceLogID.clear();
    m_textFramesLogged = 0;
    m_notesLogged = 0;
    m_fallbackResources.clear();
    m_refusedResources.clear();
}
