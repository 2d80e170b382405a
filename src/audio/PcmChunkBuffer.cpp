#include "audio/PcmChunkBuffer.h"

#include <algorithm>

void PcmChunkBuffer::beginRecording()
{
    const std::lock_guard guard(m_lock);
    m_pending.clear();
    m_capturedPCM.clear();
}

QList<QByteArray> PcmChunkBuffer::enqueue(const QByteArray& given)
{
    QList<QByteArray> chunks;
    if (given.isEmpty()) {
        return chunks;
    }
    const std::lock_guard guard(m_lock);
    // Whole samples only, so the recording stays aligned however the cut falls.
    const qsizetype room = std::max<qsizetype>(0, m_maximumBytes - m_capturedPCM.size()) & ~qsizetype(1);
    if (room == 0) {
        return chunks;
    }
    const QByteArray bytes = given.size() <= room ? given : given.left(room);
    m_capturedPCM.append(bytes);
    m_pending.append(bytes);
    qsizetype offset = 0;
    while (m_pending.size() - offset >= chunkBytes) {
        chunks.append(m_pending.mid(offset, chunkBytes));
        offset += chunkBytes;
    }
    if (offset > 0) {
        m_pending.remove(0, offset);
    }
    return chunks;
}

QByteArray PcmChunkBuffer::finish()
{
    const std::lock_guard guard(m_lock);
    QByteArray remainder = std::exchange(m_pending, QByteArray());
    m_lastRecordingPCM = std::exchange(m_capturedPCM, QByteArray());
    return remainder;
}

QByteArray PcmChunkBuffer::takeLastRecording()
{
    const std::lock_guard guard(m_lock);
    return std::exchange(m_lastRecordingPCM, QByteArray());
}
