#pragma once

#include <QString>

// Decides whether a polished text may replace the raw transcript. Pure.
class PolishAcceptance {
public:
    virtual ~PolishAcceptance() = default;
    virtual bool isConservativePolish(const QString& rawText, const QString& polished) const = 0;
};
