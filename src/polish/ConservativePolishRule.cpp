#include "polish/ConservativePolishRule.h"

#include "app/TextUnits.h"
#include "polish/PolishUnwrapping.h"
#include "polish/UtteranceMatch.h"

namespace {

// Below this many characters an utterance is "short": any non-empty polish up to the cap is fine,
// because a few filler words removed can halve a short text.
constexpr qsizetype shortUtteranceLimit = 20;
constexpr qsizetype shortUtteranceCap = 80;

QString percent(double share)
{
    return QString::number(qRound(share * 100.0)) + QLatin1Char('%');
}

// Empty when the polish is the same utterance; else why not.
QString differenceFrom(const QString& rawText, const QString& polished, const QStringList& vocabulary)
{
    using namespace SameUtterance;
    const std::optional<UtteranceMatch> match = UtteranceMatching::measure(rawText, polished, vocabulary);
    if (!match) {
        return QStringLiteral("too long to compare");
    }
    if (match->polishedWords == 0 && match->vocabularyWords == 0) {
        return QStringLiteral("no words");
    }
    // Exact integer comparisons, as the length rule's.
    if (100 * match->common < minPrecisionPercent * match->polishedWords) {
        return QStringLiteral("not the same utterance: %1 of its words are the transcript's")
            .arg(percent(match->precision()));
    }
    if (100 * match->added > maxAddedPercent * match->polishedWords) {
        return QStringLiteral("not the same utterance: %1 of its words were added").arg(percent(match->addedShare()));
    }
    if (100 * (match->common + match->vocabularyWords) < minRecallPercent * match->rawWords) {
        return QStringLiteral("not the same utterance: it keeps %1 of the transcript's words")
            .arg(percent(match->recall()));
    }
    return {};
}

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

PolishVerdict judgePolish(const QString& rawText, const QString& polished, const QStringList& vocabulary)
{
    auto refusalOf = [&](const QString& candidate) {
        return isConservativePolish(rawText, candidate) ? differenceFrom(rawText, candidate, vocabulary)
                                                        : QStringLiteral("result changed too much");
    };
    const QStringList candidates = PolishUnwrapping::candidates(rawText, polished);
    for (const QString& candidate : candidates) {
        if (refusalOf(candidate).isEmpty()) {
            const bool unwrapped = candidate != candidates.back();
            return {candidate, unwrapped ? QStringLiteral("preamble, quotes or fence removed") : QString()};
        }
    }
    // The fault reported is that of the answer as the model gave it.
    return {std::nullopt, refusalOf(candidates.back())};
}

bool ConservativePolishRule::isConservativePolish(const QString& rawText, const QString& polished) const
{
    return ::isConservativePolish(rawText, polished);
}

PolishVerdict ConservativePolishRule::judge(const QString& rawText, const QString& polished,
                                            const QStringList& vocabulary) const
{
    return judgePolish(rawText, polished, vocabulary);
}
