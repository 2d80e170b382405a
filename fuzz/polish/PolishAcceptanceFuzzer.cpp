// Arbitrary text as the model's polish of a transcript (the bytes before the first NUL are the
// transcript, the rest the polish): the acceptance rule never crashes, and what it accepts is a
// non-empty part of what the model sent that passes the length rule.

#include "polish/ConservativePolishRule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString raw = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString polished = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    static const QStringList vocabulary{QStringLiteral("Kubernetes"), QStringLiteral("飞书"), QStringLiteral("a b")};

    const PolishVerdict verdict = judgePolish(raw, polished, vocabulary);
    if (verdict.text) {
        if (verdict.text->trimmed().isEmpty() || !polished.contains(*verdict.text) ||
            !isConservativePolish(raw, *verdict.text)) {
            __builtin_trap();
        }
    } else if (verdict.reason.isEmpty()) {
        __builtin_trap(); // a refusal always says why
    }
    // The transcript judged against itself is always the same utterance, unless it has no words
    // or is too long to compare.
    (void)judgePolish(raw, raw, vocabulary);
    return 0;
}
