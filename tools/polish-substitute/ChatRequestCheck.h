#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One HTTP request as it arrived.
struct ChatRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent
    QByteArray body;

    // Every value of the header `name` (case-insensitive).
    QList<QByteArray> headerValues(const QByteArray& name) const;
};

// What the substitute found in a request: every way it departs from the chat-completions exchange
// the polish client must speak, and the transcript it carried.
struct ChatRequestCheck {
    QStringList violations;
    QString transcript;

    static ChatRequestCheck check(const ChatRequest& request);
};
