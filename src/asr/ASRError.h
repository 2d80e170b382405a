#pragma once

#include <QString>

// The recognition client's own failures. message() carries outside words (the service's error
// text, a close reason, the network library's detail) exactly as they came; description() composes
// the user-facing message and bounds those words there, so nothing unbounded reaches a label, a
// log line or the history.
class ASRError {
public:
    enum class Kind {
        // The service's own words ending the session (the event dialect's ConnectionFailed).
        server,
        // An error frame: code() is the service's error code, message() its text.
        serviceError,
        invalidEndpoint,
        invalidRequest,
        invalidResponse,
        notConnected,
        connectionTimeout,
        recognitionTimeout,
        // A message, or a payload once inflated, over the size limit.
        tooLarge,
        // The key or resource id holds characters a header line cannot carry.
        invalidHeaderValue,
        // Transport failures; message() is the network library's detail.
        hostNotFound,
        connectionRefused,
        upgradeRefused,
        certificateUntrusted,
        tlsFailed,
        transportTimeout,
        transportFailed,
        // The connection ended before the result; code() is the WebSocket close code, message()
        // the close reason.
        connectionClosed,
        // The upgrade refused for the account: code() is the HTTP status (401, 403, 429, 5xx),
        // message() the service's words from the answer's body.
        httpRefused,
        // A 403 saying the account has not been granted the resource; message() is the resource
        // the service named (empty when it named none).
        resourceNotGranted,
        // The automatic resource choice found none of the service's resources granted.
        noResourceGranted,
    };

    explicit ASRError(Kind kind, QString message = {}, qint64 code = 0)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_code(code)
    {
    }
    static ASRError server(QString message) { return ASRError(Kind::server, std::move(message)); }
    static ASRError serviceError(quint32 code, QString message)
    {
        return ASRError(Kind::serviceError, std::move(message), code);
    }
    static ASRError connectionClosed(int closeCode, QString reason)
    {
        return ASRError(Kind::connectionClosed, std::move(reason), closeCode);
    }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    qint64 code() const { return m_code; }
    QString description() const;

    // What the session asked with, for the descriptions of account refusals: the credential kind
    // ("API Key", "APP ID 与 Access Token") and the resource id. Never the credentials themselves.
    ASRError withRequest(QString credentialName, QString resourceID) const
    {
        ASRError error = *this;
        error.m_credentialName = std::move(credentialName);
        error.m_resourceID = std::move(resourceID);
        return error;
    }
    // The resource a resourceNotGranted refusal is about: the one the service named, else the one
    // asked for.
    QString refusedResource() const { return m_message.isEmpty() ? m_resourceID : m_message; }

    bool operator==(const ASRError&) const = default;

private:
    QString accountRefusal() const;

    Kind m_kind;
    QString m_message;
    qint64 m_code;
    QString m_credentialName;
    QString m_resourceID;
};
