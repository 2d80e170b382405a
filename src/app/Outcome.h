#pragma once

#include <QString>
#include <functional>
#include <optional>

// The result handed to an asynchronous completion: the text it produced, or the user-facing
// description of what went wrong. The coordinator only ever shows descriptions, it never
// inspects an error's kind, so components convert their own error types when they complete.
class Outcome {
public:
    // servedBy: the resource of the service that produced the text, when the component knows it.
    static Outcome success(QString value, QString servedBy = {})
    {
        Outcome outcome(true, std::move(value));
        outcome.m_servedBy = std::move(servedBy);
        return outcome;
    }
    // serviceLogID: the id a service gave the failed exchange, for its support; empty when none.
    static Outcome failure(QString errorDescription, QString serviceLogID = {})
    {
        Outcome outcome(false, std::move(errorDescription));
        outcome.m_serviceLogID = std::move(serviceLogID);
        return outcome;
    }

    bool isSuccess() const { return m_success; }
    // The produced text; empty for a failure.
    QString value() const { return m_success ? m_text : QString(); }
    // The Chinese message for the user; empty for a success.
    QString errorDescription() const { return m_success ? QString() : m_text; }
    QString serviceLogID() const { return m_serviceLogID; }
    QString servedBy() const { return m_servedBy; }

private:
    Outcome(bool success, QString text)
        : m_success(success)
        , m_text(std::move(text))
    {
    }

    bool m_success;
    QString m_text;
    QString m_serviceLogID;
    QString m_servedBy;
};

using Completion = std::function<void(const Outcome&)>;

// A synchronous operation that may fail answers with the error's description, or nothing.
using ErrorDescription = std::optional<QString>;
