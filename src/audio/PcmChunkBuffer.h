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

    // A new recording begins: the bytes not yet cut into chunks and the recording so far are
    // emptied; the last recording stays until this one finishes.
    void beginRecording();
    // Appends converted bytes and answers the full chunks that are now ready, in order.
    QList<QByteArray> enqueue(const QByteArray& bytes);
    // Ends the recording: answers the remainder (fewer than chunkBytes, possibly empty) and keeps
    // the recording's bytes as the last recording.
    QByteArray finish();
    // The last recording; the kept copy is emptied.
    QByteArray takeLastRecording();

private:
    std::mutex m_lock;
    QByteArray m_pending;
    QByteArray m_capturedPCM;
    QByteArray m_lastRecordingPCM;
};
