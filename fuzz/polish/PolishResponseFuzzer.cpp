// Arbitrary bytes as a chat-completions response: the text extraction, the error message that
// quotes a server body, and the length rule applied to whatever text came out.

#include "app/OutsideText.h"
#include "app/TextUnits.h"
#include "polish/ConservativePolishRule.h"
#include "polish/DoubaoPolishClient.h"
#include "polish/PolishError.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const Outcome outcome = DoubaoPolishClient::extractText(bytes);
    if (!outcome.isSuccess() && outcome.errorDescription().isEmpty()) {
        __builtin_trap(); // a failure must always explain itself
    }

    const QString body = QString::fromUtf8(bytes);
    const QString description = PolishError::server(500, body).errorDescription();
    if (description.size() > body.size() + 64) {
        __builtin_trap(); // the quoted body is never longer than the body plus prefix and ellipsis
    }
    // The service's words are one plain line of at most the limit and "…", whatever it sent.
    const QString prefix = PolishError::server(500, QString()).errorDescription();
    if (!description.startsWith(prefix) ||
        TextUnits::graphemeCount(description.mid(prefix.size())) > OutsideText::serviceWordsLimit + 1) {
        __builtin_trap();
    }
    for (const QChar c : description) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || OutsideText::isForbidden(c.unicode())) {
            __builtin_trap();
        }
    }

    const qsizetype half = body.size() / 2;
    (void)isConservativePolish(body.left(half), body.mid(half));
    (void)isConservativePolish(body, outcome.value());
    return 0;
}
