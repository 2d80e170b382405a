#pragma once

#include "app/DictationHistory.h"
#include "app/StoredRecordings.h"
#include "history/InputHistoryEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class Clock;
class DiagnosticLog;

// The local input history: "history.json" plus one WAV per recording in "Recordings/" under the
// history root, kept for 30 days. File problems go to the diagnostic log and never to the caller.
// Main thread only.
class HistoryStore : public QObject, public DictationHistory, public StoredRecordings {
    Q_OBJECT
public:
    static constexpr qint64 retentionSeconds = 2'592'000; // 30 days of 86 400 s
    // An index larger than this is not read (30 days of heavy use stay far below it); it is moved
    // aside like an unreadable one, so nothing is lost.
    static constexpr qint64 maxIndexBytes = 64 * 1024 * 1024;

    // The default root: the XDG data home + "voxmere输入法".
    explicit HistoryStore(DiagnosticLog& log, QObject* parent = nullptr);
    HistoryStore(const QString& rootPath, DiagnosticLog& log, QObject* parent = nullptr);
    // With an injected clock for "now" (construction and addRecording clean up with it).
    HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock& clock, QObject* parent = nullptr);
    ~HistoryStore() override;

    static QString defaultRootPath();

    // All records, newest first.
    QList<InputHistoryEntry> entries() const { return m_entries; }
    QString rootPath() const { return m_rootPath; }
    QString audioDirectoryPath() const { return m_audioDirectoryPath; }
    QString indexPath() const { return m_indexPath; }

    QUuid addRecording(const QByteArray& pcm, double duration, const QDateTime& startedAt) override;
    void setRawTranscript(const QUuid& id, const QString& text) override;
    void complete(const QUuid& id, const QString& rawText, const QString& finalText) override;
    void fail(const QUuid& id, const QString& message, const QString& partialText,
              const QString& serviceLogID = {}) override;
    void setLatency(const QUuid& id, const DictationLatency& latency) override;
    QString newestCompletedText() const override;

    // The local path of the record's WAV file when it still exists, else nothing.
    std::optional<QString> audioURL(const InputHistoryEntry& entry) const;
    // The PCM of the record's WAV file, read back within RecordingWav's limits; refused while the
    // record is still being recognised by its dictation.
    PcmReading readRecordingPCM(const QUuid& id) const override;

    // Records still "recognizing" when the program starts were cut off by an earlier run that
    // ended without finishing them: they become failed with message, their audio and any text kept.
    // Answers how many were changed.
    int failInterrupted(const QString& message);

    // Removes records created strictly before now - 30 days, with their audio.
    void cleanupExpired(const QDateTime& now);

    // The 44-byte 16 kHz mono s16le header followed by the PCM bytes unchanged.
    static QByteArray wavData(const QByteArray& pcm);

Q_SIGNALS:
    void entriesChanged();

private:
    HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock* clock, QObject* parent);

    QDateTime now() const;
    void prepareDirectories();
    void load();
    void moveUnreadableIndexAside();
    void save();
    qsizetype indexOf(const QUuid& id) const;

    DiagnosticLog& m_log;
    const Clock* m_clock = nullptr; // null: the system clock
    QString m_rootPath;
    QString m_audioDirectoryPath;
    QString m_indexPath;
    QList<InputHistoryEntry> m_entries;
    // Set when an undecodable index could not be moved aside: it is never overwritten then.
    bool m_indexWriteBlocked = false;
};
