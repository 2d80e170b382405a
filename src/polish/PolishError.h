#pragma once

#include <QString>

// The polish client's own failures. The message is composed when it is asked for; the coordinator
// shows it after "轻度整理失败，已使用原始识别文字：".
class PolishError {
public:
    enum class Kind {
        server,
        invalidEndpoint,
        invalidKey,
        invalidResponse,
        emptyResponse,
        tooLarge,
        timedOut,
        transport,
        notJson
    };
    // What went wrong on the way to the service, below HTTP.
    enum class Transport {
        hostNotFound,
        connectionRefused,
        connectionClosed,
        tlsFailed,
        timedOut,
        proxyFailed,
        failed
    };

    // A non-2xx HTTP status; `body` is the response decoded as UTF-8 ("" when absent or not UTF-8).
    // The message quotes it as the service's own words: one plain line, shortened.
    static PolishError server(int status, QString body) { return PolishError(Kind::server, status, std::move(body)); }
    static PolishError invalidEndpoint() { return PolishError(Kind::invalidEndpoint); }
    // The key holds a line break or another control character that cannot go into a header.
    static PolishError invalidKey() { return PolishError(Kind::invalidKey); }
    static PolishError invalidResponse() { return PolishError(Kind::invalidResponse); }
    static PolishError emptyResponse() { return PolishError(Kind::emptyResponse); }
    // The body is not JSON at all; `parserMessage` is the JSON parser's own (English) words.
    static PolishError notJson(QString parserMessage)
    {
        return PolishError(Kind::notJson, 0, std::move(parserMessage));
    }
    // The answer grew past DoubaoPolishClient::maxReplyBytes and was no longer received.
    static PolishError tooLarge() { return PolishError(Kind::tooLarge); }
    // The answer was not complete within the client's deadline, however much of it had arrived.
    static PolishError timedOut() { return PolishError(Kind::timedOut); }
    // The exchange itself failed; `detail` is the network library's own text, quoted shortened
    // after a Chinese sentence that says what failed.
    static PolishError transport(Transport what, QString detail)
    {
        PolishError error(Kind::transport, 0, std::move(detail));
        error.m_transport = what;
        return error;
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString body() const { return m_body; }

    QString errorDescription() const;

private:
    explicit PolishError(Kind kind, int status = 0, QString body = {})
        : m_kind(kind)
        , m_status(status)
        , m_body(std::move(body))
    {
    }

    Kind m_kind;
    int m_status;
    QString m_body; // the library's words for transport and notJson
    Transport m_transport = Transport::failed;
};
