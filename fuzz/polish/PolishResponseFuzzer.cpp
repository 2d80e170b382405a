// Arbitrary bytes as a chat-completions response: the text extraction, the error message that
// quotes a server body, and the length rule applied to whatever text came out.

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

    const qsizetype half = body.size() / 2;
    (void)isConservativePolish(body.left(half), body.mid(half));
    (void)isConservativePolish(body, outcome.value());
    return 0;
}
