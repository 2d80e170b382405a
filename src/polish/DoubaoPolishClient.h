#pragma once

#include "app/PolishClient.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// Light polish through the Ark chat-completions service: one HTTPS POST per call, no retries,
// no streaming. Holds no per-call state beyond the request in flight.
class DoubaoPolishClient : public QObject, public PolishClient {
    Q_OBJECT

public:
    // The address the program uses; PolishSettings::endpoint carries it to every call.
    static constexpr const char* chatCompletionsEndpoint = "https://ark.cn-beijing.volces.com/api/v3/chat/completions";
    // The whole exchange, from sending the request to the last byte of the answer, must fit in
    // the timeout: a service that keeps trickling bytes does not hold the dictation up for longer.
    static constexpr std::chrono::milliseconds defaultTimeout{10000};
    // Larger answers, error pages included, are not received: a polished transcript is a few KiB.
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    explicit DoubaoPolishClient(std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);

    void polish(const QString& text, const PolishSettings& settings, Completion completion) override;

    // The assistant's text of a chat-completions response body, or the reason it has none:
    // the JSON parser's own message for bytes that are not JSON, otherwise a PolishError.
    static Outcome extractText(const QByteArray& data);

private:
    // Why the client cut an answer off itself, if it did.
    enum class Stop { none, tooLarge, deadline };

    struct Transfer {
        QByteArray body;
        Stop stop = Stop::none;
    };

    static void receive(QNetworkReply* reply, Transfer& transfer);
    static void stopTransfer(QNetworkReply* reply, Transfer& transfer, Stop reason);
    static Outcome evaluate(QNetworkReply* reply, const Transfer& transfer, const QString& apiKey);
    // The assistant's text of a parsed response, or invalidResponse.
    static Outcome textOf(const QJsonDocument& document);

    QNetworkAccessManager* m_network;
    std::chrono::milliseconds m_timeout;
};
