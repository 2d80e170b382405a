#pragma once

#include <QString>

// The recognition client's own failures. server() carries the service's text; the user-facing
// message is composed when description() is asked for.
class ASRError {
public:
    enum class Kind {
        server,
        invalidEndpoint,
        invalidRequest,
        invalidResponse,
        notConnected,
        connectionTimeout,
        recognitionTimeout,
    };

    explicit ASRError(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
    static ASRError server(QString message) { return ASRError(Kind::server, std::move(message)); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString description() const;

    bool operator==(const ASRError&) const = default;

private:
    Kind m_kind;
    QString m_message;
};
