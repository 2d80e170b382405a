#pragma once

#include "app/PolishAcceptance.h"

#include <QString>

// True when a polished text stays close enough in length to the raw transcript to be used in its
// place. Lengths are user-perceived characters after trimming; content is never looked at.
bool isConservativePolish(const QString& rawText, const QString& polished);

class ConservativePolishRule : public PolishAcceptance {
public:
    bool isConservativePolish(const QString& rawText, const QString& polished) const override;
};
