#pragma once

#include "app/Inserter.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

// Inserts and runs the event loop until the inserter answers (at most boundMs): the answer, or
// nothing when none came.
inline std::optional<ErrorDescription> insertAnswer(Inserter& inserter, const QString& text, bool copyOnly,
                                                    int boundMs = 5000)
{
    auto answer = std::make_shared<std::optional<ErrorDescription>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    inserter.insert(text, copyOnly, [answer, waiting](const ErrorDescription& error) {
        *answer = error;
        if (waiting) {
            waiting->quit();
        }
    });
    if (!answer->has_value()) {
        QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *answer;
}

// The same, for tests that expect an answer: a missing one reads as an error no inserter gives.
inline ErrorDescription insertAndWait(Inserter& inserter, const QString& text, bool copyOnly, int boundMs = 5000)
{
    return insertAnswer(inserter, text, copyOnly, boundMs).value_or(QStringLiteral("(the inserter never answered)"));
}
