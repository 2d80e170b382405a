// Feeds arbitrary bytes to the held-audio record's decoder. Whatever it accepts must stay within
// its limits and encode to a record that reads back the same: a left-over file is given back once,
// never turned into something else.
#include "app/HeldAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<HeldAudio> held = HeldAudio::decode(bytes);
    if (!held) {
        return 0;
    }
    if (held->players.size() > HeldAudio::maxPlayers || held->streams.size() > HeldAudio::maxStreams) {
        std::abort();
    }
    for (const HeldAudio::Player& player : held->players) {
        if (!HeldAudio::isPlayerBusName(player.busName) || !HeldAudio::isUniqueBusName(player.owner)) {
            std::abort();
        }
    }
    for (const HeldAudio::Stream& stream : held->streams) {
        if (stream.before.isEmpty() || stream.before.size() != stream.lowered.size() ||
            stream.before.size() > HeldAudio::maxChannels ||
            HeldAudio::cleanApplication(stream.application) != stream.application) {
            std::abort();
        }
    }
    const std::optional<HeldAudio> again = HeldAudio::decode(held->encode());
    if (!again || *again != *held) {
        std::abort();
    }
    return 0;
}
