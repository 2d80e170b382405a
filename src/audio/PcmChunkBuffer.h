#pragma once

#include <QByteArray>
#include <QList>
#include <mutex>

// The recorder's byte buffers behind its one lock: converted bytes are cut into fixed-size live
// chunks while the whole recording is kept for the history. The lock is held only while the
// buffers change; callers deliver the returned chunks after it is released.
class PcmChunkBuffer {
public:
    static constexpr qsizetype chunkBytes = 6400;
    // The longest recording the buffer keeps: the longest limit a recording can have (30 min at
    // 32 000 bytes a second) and a minute to spare for a stop that comes late. The recording ends
    // at its limit long before; this is the bound should that ever fail.
    static constexpr qsizetype defaultMaximumBytes = qsizetype(32000) * 60 * 31;

    explicit PcmChunkBuffer(qsizetype maximumBytes = defaultMaximumBytes)
        : m_maximumBytes(maximumBytes)
    {
    }

    // A new recording begins: the bytes not yet cut into chunks and the recording so far are
    // emptied; the last recording stays until this one finishes.
    void beginRecording();
    // Appends converted bytes and answers the full chunks that are now ready, in order. Bytes past
    // the maximum are dropped whole, neither kept nor delivered, so what the chunks carried stays
    // exactly the recording.
    QList<QByteArray> enqueue(const QByteArray& bytes);
    // Ends the recording: answers the remainder (fewer than chunkBytes, possibly empty) and keeps
    // the recording's bytes as the last recording.
    QByteArray finish();
    // The last recording; the kept copy is emptied.
    QByteArray takeLastRecording();

private:
    const qsizetype m_maximumBytes;
    std::mutex m_lock;
    QByteArray m_pending;
    QByteArray m_capturedPCM;
    QByteArray m_lastRecordingPCM;
};
