/*
 * Carries calls from the owner's thread to the session's thread and results back again. Calls are
 * posted to the session as queued events, so it handles start, audio and finish in the order they
 * were made. Each start() and cancel() raises a generation number; the session returns that number
 * with its signals, and results with an older one are dropped. Before a start the two memories
 * suggest a dialect and a resource, and a success updates them.
 */
#include "asr/DoubaoASRClient.h"

#include "app/RecognitionResources.h"
#include "asr/DoubaoASRSession.h"
#include "asr/WireDialect.h"

DoubaoASRClient::DoubaoASRClient(DiagnosticLog& log, ASRTimeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_session(new DoubaoASRSession(log, timeouts))
{
    m_thread.setObjectName(QStringLiteral("Voxmere.ASR"));
    // The session was created without a parent because Qt can't move an object that has one to
    // another thread. Its deletion is therefore tied to the thread's finished signal below.
    m_session->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_session, &QObject::deleteLater);
    connect(m_session, &DoubaoASRSession::completed, this, &DoubaoASRClient::deliverOutcome, Qt::QueuedConnection);
    connect(m_session, &DoubaoASRSession::partialTranscript, this, &DoubaoASRClient::deliverPartial,
            Qt::QueuedConnection);
    m_thread.start();
}

DoubaoASRClient::~DoubaoASRClient()
{
    // Close the connection on its own thread before the thread stops.
    QMetaObject::invokeMethod(m_session, &DoubaoASRSession::cancel, Qt::BlockingQueuedConnection);
    // The blocking call above has returned by now, so cancel() has run before the event loop is
    // told to stop. That call would deadlock if the client were destroyed on the session's own
    // thread.
    m_thread.quit();
    m_thread.wait();
}

void DoubaoASRClient::setOnPartial(PartialCallback callback)
{
    m_onPartial = std::move(callback);
}

QStringList DoubaoASRClient::resourceOrder(const RecognitionSettings& settings) const
{
    QStringList order = RecognitionResources::all();
    const std::optional<QString> remembered = m_resourceMemory ? m_resourceMemory->recall(settings) : std::nullopt;
    // Moves the remembered resource to the front and keeps the rest in order: A, B, C with C
    // remembered becomes C, A, B. Removing it first avoids trying it twice.
    if (remembered) {
        order.removeAll(*remembered);
        order.prepend(*remembered);
    }
    m_log.write(QStringLiteral("recognition resource %1 (automatic, %2)")
                    .arg(order.constFirst(), remembered
                                                 ? QStringLiteral("the last to complete for these credentials")
                                                 : QStringLiteral("nothing completed for these credentials yet")));
    return order;
}

void DoubaoASRClient::start(const RecognitionSettings& requested, Completion completion)
{
    // From here on, results of the previous session no longer match, and its completion is
    // replaced without being called.
    const quint64 generation = ++m_generation;
    m_completion = std::move(completion);
    RecognitionSettings settings = requested;
    QStringList fallbackResources;
    if (settings.automaticResource) {
        fallbackResources = resourceOrder(settings);
        // What remains in the list after the first is taken are the fallbacks, which the session
        // tries in this order.
        settings.resourceID = fallbackResources.takeFirst();
    }
    m_settings = settings;
    m_endpoint = settings.endpoint;
    m_resourceID = settings.resourceID;

    RecognitionDialect first = RecognitionDialect::event;
    QString why;
    switch (settings.protocol) {
    case RecognitionProtocol::event:
        why = QStringLiteral("chosen in the settings");
        break;
    case RecognitionProtocol::sequence:
        first = RecognitionDialect::sequence;
        why = QStringLiteral("chosen in the settings");
        break;
    case RecognitionProtocol::automatic: {
        const std::optional<RecognitionDialect> remembered =
            m_memory ? m_memory->recall(settings.endpoint, settings.resourceID) : std::nullopt;
        first = remembered.value_or(RecognitionDialect::event);
        why = remembered ? QStringLiteral("automatic, the last to complete here")
                         : QStringLiteral("automatic, nothing completed here yet");
        break;
    }
    }
    const bool maySwitch = settings.protocol == RecognitionProtocol::automatic;
    m_log.write(QStringLiteral("recognition protocol %1 (%2)").arg(WireDialects::name(first), why));
    // The lambda holds copies of the settings and the list, so the session's thread never reads
    // this object's members.
    QMetaObject::invokeMethod(
        m_session,
        [session = m_session, generation, settings, first, maySwitch, fallbackResources] {
            session->start(generation, settings, first, maySwitch, fallbackResources);
        },
        Qt::QueuedConnection);
}

void DoubaoASRClient::sendPCM(const QByteArray& chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    QMetaObject::invokeMethod(
        m_session, [session = m_session, chunk] { session->sendPCM(chunk); }, Qt::QueuedConnection);
}

void DoubaoASRClient::finish()
{
    QMetaObject::invokeMethod(m_session, &DoubaoASRSession::finish, Qt::QueuedConnection);
}

void DoubaoASRClient::cancel()
{
    // An outcome already on its way to this thread belongs to the old generation and is dropped.
    ++m_generation;
    m_completion = nullptr;
    QMetaObject::invokeMethod(m_session, &DoubaoASRSession::cancel, Qt::QueuedConnection);
}

void DoubaoASRClient::deliverOutcome(quint64 generation, bool success, const QString& text, RecognitionDialect dialect,
                                     const QString& serviceLogID, const QString& resourceID)
{
    // If start() made generation 7 and cancel() then made it 8, an outcome still queued for 7
    // stops here.
    if (generation != m_generation || !m_completion) {
        return;
    }
    if (success && m_memory) {
        // Uses the resource the session reports, not the one it started with, since a fallback may
        // have served it.
        m_memory->remember(m_endpoint, resourceID, dialect);
    }
    if (success) {
        m_lastServed = Served{resourceID, dialect};
        m_log.write(QStringLiteral("recognition served by resource %1").arg(resourceID));
        if (m_settings.automaticResource && m_resourceMemory) {
            m_resourceMemory->remember(m_settings, resourceID);
        }
    }
    // The member is emptied before the call, so a callback that starts the next session doesn't
    // have its new completion wiped afterwards.
    const Completion completion = std::exchange(m_completion, nullptr);
    completion(success ? Outcome::success(text, resourceID) : Outcome::failure(text, serviceLogID));
}

void DoubaoASRClient::deliverPartial(quint64 generation, const QString& text)
{
    if (generation == m_generation && m_onPartial) {
        m_onPartial(text);
    }
}
