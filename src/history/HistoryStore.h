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
// The index is read at construction, or, for the program, on the first call that needs the
// records, so that a long history never holds up the start. Main thread only.
class HistoryStore : public QObject, public DictationHistory, public StoredRecordings {
    Q_OBJECT
public:
    static constexpr qint64 retentionSeconds = 2'592'000; // 30 days of 86 400 s
    // An index larger than this is not read (30 days of heavy use stay far below it); it is moved
    // aside like an unreadable one, so nothing is lost.
    static constexpr qint64 maxIndexBytes = 64 * 1024 * 1024;

    // Read on first use, records the index still has as being recognised were cut off by an earlier
    // run: they fail with interruptedMessage, as failInterrupted() does, before anything else runs.
    struct ReadOnFirstUse {
        QString interruptedMessage;
    };

    // The default root: the XDG data home + "voxmere输入法".
    explicit HistoryStore(DiagnosticLog& log, QObject* parent = nullptr);
    HistoryStore(DiagnosticLog& log, ReadOnFirstUse readOnFirstUse, QObject* parent = nullptr);
    HistoryStore(const QString& rootPath, DiagnosticLog& log, QObject* parent = nullptr);
    // With an injected clock for "now" (construction and addRecording clean up with it).
    HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock& clock, QObject* parent = nullptr);
    HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock& clock, ReadOnFirstUse readOnFirstUse,
                 QObject* parent = nullptr);
    ~HistoryStore() override;

    static QString defaultRootPath();

    // Reads the index and cleans up as construction would, unless that was done already. Every call
    // that touches the records does this first; nothing is announced, as nobody saw the records yet.
    void ensureLoaded() const;
    bool isLoaded() const { return m_loaded; }

    // All records, newest first.
    QList<InputHistoryEntry> entries() const;
    QString rootPath() const { return m_rootPath; }
    QString audioDirectoryPath() const { return m_audioDirectoryPath; }
    QString indexPath() const { return m_indexPath; }

    QUuid addRecording(const QByteArray& pcm, double duration, const QDateTime& startedAt) override;
    void setRawTranscript(const QUuid& id, const QString& text) override;
    void complete(const QUuid& id, const QString& rawText, const QString& finalText) override;
    void fail(const QUuid& id, const QString& message, const QString& partialText,
              const QString& serviceLogID = {}) override;
    void setLatency(const QUuid& id, const DictationLatency& latency) override;
    void setServedBy(const QUuid& id, const QString& resourceID) override;
    void setEndedBy(const QUuid& id, RecordingEndCause cause) override;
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
    HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock* clock,
                 std::optional<ReadOnFirstUse> readOnFirstUse, QObject* parent);

    QDateTime now() const;
    void loadNow();
    void prepareDirectories();
    void load();
    int failRecognizing(const QString& message);
    qsizetype removeExpired(const QDateTime& now);
    void moveUnreadableIndexAside();
    void save();
    qsizetype indexOf(const QUuid& id) const;

    DiagnosticLog& m_log;
    const Clock* m_clock = nullptr; // null: the system clock
    QString m_rootPath;
    QString m_audioDirectoryPath;
    QString m_indexPath;
    QList<InputHistoryEntry> m_entries;
    bool m_loaded = false;
    // What a first use does besides reading; unset once read.
    std::optional<ReadOnFirstUse> m_readOnFirstUse;
    // Set when an undecodable index could not be moved aside: it is never overwritten then.
    bool m_indexWriteBlocked = false;
};
