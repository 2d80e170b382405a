#include "polish/ConservativePolishRule.h"

#include "app/TextUnits.h"

namespace {

// Below this many characters an utterance is "short": any non-empty polish up to the cap is fine,
// because a few filler words removed can halve a short text.
constexpr qsizetype shortUtteranceLimit = 20;
constexpr qsizetype shortUtteranceCap = 80;

} // namespace

bool isConservativePolish(const QString& rawText, const QString& polished)
{
    const qsizetype r = TextUnits::graphemeCount(rawText.trimmed());
    const qsizetype p = TextUnits::graphemeCount(polished.trimmed());
    if (p < 1) {
        return false;
    }
    if (r < shortUtteranceLimit) {
        return p <= shortUtteranceCap;
    }
    // Integer arithmetic keeps the 60 % bound exact: 12 of 20 is accepted, 11 is not.
    if (100 * p < 60 * r) {
        return false;
    }
    return p <= 2 * r;
}

bool ConservativePolishRule::isConservativePolish(const QString& rawText, const QString& polished) const
{
    return ::isConservativePolish(rawText, polished);
}
