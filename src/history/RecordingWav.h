#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads back a recording the history wrote: a WAV of 16 kHz mono signed 16-bit little-endian PCM.
// The file comes from the disk, where anything may have been put, so every other format, a file
// that does not hold what its chunks claim, and anything oversized is refused with a Chinese
// sentence for the user.
namespace RecordingWav {

// About 35 minutes of audio; far beyond a dictation, and what a retry may hold in memory.
inline constexpr qint64 maxDataBytes = 64LL * 1024 * 1024;
// The data plus generous room for the header and any extra chunks a tool may have added.
inline constexpr qint64 maxFileBytes = maxDataBytes + 64 * 1024;

struct Reading {
    std::optional<QByteArray> pcm; // the samples, whole 16-bit frames only
    QString error;                 // why there are none, for the user

    bool isValid() const { return pcm.has_value(); }
};

// The PCM of a WAV file's bytes.
Reading decode(const QByteArray& file);
// The PCM of the file at path: a regular file of at most maxFileBytes, never through a symbolic
// link, a FIFO or a device, and never waiting for a writer.
Reading read(const QString& path);

} // namespace RecordingWav
