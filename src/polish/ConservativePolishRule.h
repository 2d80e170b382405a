#pragma once

#include "app/PolishAcceptance.h"

#include <QString>
#include <QStringList>

// True when a polished text stays close enough in length to the raw transcript to be used in its
// place. Lengths are user-perceived characters after trimming; content is never looked at.
bool isConservativePolish(const QString& rawText, const QString& polished);

// The thresholds of the same-utterance test (see UtteranceMatch for what is counted).
namespace SameUtterance {
// At least this share of the polished words is found in the transcript, in order: a word
// replaced here and there (a homophone, a number written as digits) passes, an answer does not.
inline constexpr int minPrecisionPercent = 60;
// At most this share of the polished words stands where the transcript has nothing: a polish
// fixes and removes, it does not go on talking.
inline constexpr int maxAddedPercent = 20;
// At least this share of the transcript's words is kept: fillers may go, the content may not.
inline constexpr int minRecallPercent = 40;
} // namespace SameUtterance

// The whole rule: a preamble, wrapping quotes or a fence are taken off when what remains passes;
// what is used has to pass the length rule above and be recognisably the same utterance as the
// transcript. The vocabulary's words count as the user's own.
PolishVerdict judgePolish(const QString& rawText, const QString& polished, const QStringList& vocabulary);

class ConservativePolishRule : public PolishAcceptance {
public:
    bool isConservativePolish(const QString& rawText, const QString& polished) const override;
    PolishVerdict judge(const QString& rawText, const QString& polished, const QStringList& vocabulary) const override;
};
