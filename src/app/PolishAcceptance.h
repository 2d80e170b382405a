#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the acceptance rule made of a polished text.
struct PolishVerdict {
    // The text to use in place of the raw transcript; nothing keeps the raw transcript.
    std::optional<QString> text;
    // For the diagnostic log: why the polish was refused, or what was taken off an accepted one.
    QString reason;
};

// Decides whether a polished text may replace the raw transcript. Pure.
class PolishAcceptance {
public:
    virtual ~PolishAcceptance() = default;
    virtual bool isConservativePolish(const QString& rawText, const QString& polished) const = 0;
    // The whole judgement: the vocabulary's words count as the user's own where the polish put them
    // in. By default only the length rule above.
    virtual PolishVerdict judge(const QString& rawText, const QString& polished, const QStringList& vocabulary) const
    {
        Q_UNUSED(vocabulary)
        if (isConservativePolish(rawText, polished)) {
            return {polished, {}};
        }
        return {std::nullopt, QStringLiteral("result changed too much")};
    }
};
