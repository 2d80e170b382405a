// Any binary message from the network read in the sequence-numbered framing: nothing it yields is
// larger than the caps allow, an error's description is one bounded line whatever the service
// wrote, and a message the dialect recognises as its own is read as one of its own.
#include "app/OutsideText.h"
#include "app/TextUnits.h"
#include "asr/RecognitionPayloads.h"
#include "asr/SequenceWireDialect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedMessage decoded = SequenceWireDialect().decode(message);
    const bool recognized = SequenceWireDialect::recognizes(message);
    (void)WireDialects::recognizes(RecognitionDialect::event, message);
    if (const auto* meaning = std::get_if<ServerMessage>(&decoded)) {
        check(!recognized || meaning->inDialect);
        if (meaning->payload) {
            // UTF-16 code units never outnumber the bytes they came from.
            check(meaning->payload->size() <= std::max<qsizetype>(message.size(), GzipCodec::maxInflatedSize));
            (void)RecognitionPayloads::readTranscript(*meaning->payload);
        }
        if (meaning->failure) {
            const QString description = meaning->failure->description();
            check(!description.contains(QLatin1Char('\n')) && !description.contains(QLatin1Char('\r')));
            // The fixed words, a code of at most ten digits and at most 240 of the service's characters.
            check(TextUnits::graphemeCount(description) <= 80 + OutsideText::serviceWordsLimit + 1);
        }
    } else if (const auto* error = std::get_if<ASRError>(&decoded)) {
        check(!recognized);
        check(!error->description().contains(QLatin1Char('\n')));
    }
    return 0;
}
