/*
 * Tries the given settings by running a short session of silence through the ordinary client, then
 * reports the outcome as one line of text. run() queues start, audio and finish in one go without
 * waiting for the connection; the client's completion callback later emits finished().
 */
#include "asr/ConnectionCheck.h"

#include "app/RecognitionResources.h"
#include "asr/DoubaoASRClient.h"

ConnectionCheck::ConnectionCheck(DoubaoASRClient& client, QObject* parent)
    : QObject(parent)
    , m_client(client)
{
}

void ConnectionCheck::run(const RecognitionSettings& settings)
{
    m_running = true;
    m_client.start(settings, [this](const Outcome& outcome) {
        // Cleared before the signal, so a slot connected to finished() sees the check as over and
        // may call run() again.
        m_running = false;
        if (outcome.isSuccess()) {
            const std::optional<DoubaoASRClient::Served> served = m_client.lastServed();
            Q_EMIT finished(true, successText(served ? served->resourceID : QString(),
                                              served ? served->dialect : RecognitionDialect::event));
        } else {
            Q_EMIT finished(false, failureText(outcome.errorDescription(), outcome.serviceLogID()));
        }
    });
    // The recorder's chunk size, so the service sees what a dictation sends.
    constexpr qsizetype chunk = 6400;
    // The last chunk is cut to what is left: 16000 bytes go out as 6400, 6400 and 3200.
    for (qsizetype sent = 0; sent < silenceBytes; sent += chunk) {
        m_client.sendPCM(QByteArray(std::min(chunk, silenceBytes - sent), '\0'));
    }
    m_client.finish();
}

QString ConnectionCheck::successText(const QString& resourceID, RecognitionDialect dialect)
{
    return QStringLiteral("连接正常：") + RecognitionResources::label(resourceID) + QStringLiteral("，") +
           (dialect == RecognitionDialect::sequence ? QStringLiteral("序号帧") : QStringLiteral("事件帧"));
}

QString ConnectionCheck::failureText(const QString& description, const QString& serviceLogID)
{
    return QStringLiteral("连接失败：") + description +
           (serviceLogID.isEmpty() ? QString()
                                   : QStringLiteral("（服务日志 ID：") + serviceLogID + QStringLiteral("）"));
}
