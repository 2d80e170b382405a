#pragma once

#include "app/StatusLine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <optional>

class DiagnosticLog;
class DictationHistory;
class DictationSettings;
class Outcome;
class PolishAcceptance;
class PolishClient;
class FinalTextShaper;
class RecognitionClient;
class StoredRecordings;
class VocabularySource;

// What a retry drives. They outlive it.
struct RetryComponents {
    // A recognition client of its own: a live dictation may run at the same time on the other one.
    RecognitionClient& recognizer;
    PolishClient& polisher;
    const PolishAcceptance& polishAcceptance;
    const VocabularySource& vocabulary;
    DictationHistory& history;
    const StoredRecordings& recordings;
    const DictationSettings& settings;
    DiagnosticLog& log;
    // The chat-completions address handed to the polisher with every request.
    QString polishEndpoint;
    // The text settings applied to the final text; none leaves it as it is.
    const FinalTextShaper* finalText = nullptr;
};

// Recognises a stored recording again: its audio is streamed to the recogniser as fast as the
// client takes it, with today's vocabulary, the transcript is polished as a live dictation's is,
// and the same history record is completed (or failed again, its audio kept) in place. Nothing is
// pasted. One recording is recognised at a time; others wait their turn, and a record already
// being retried or waiting is refused. GUI thread only.
class RecordingRetry : public QObject {
    Q_OBJECT

public:
    // The size of one live capture chunk: 200 ms of 16 kHz mono s16le.
    static constexpr qsizetype chunkBytes = 6400;

    explicit RecordingRetry(RetryComponents components, QObject* parent = nullptr);
    ~RecordingRetry() override;

    // The pause between two chunks handed to the recogniser; none unless a service needs pacing.
    void setChunkInterval(std::chrono::milliseconds interval);

    // Queues the record; answers why not when it is already being retried or waiting, or when
    // recognition is not set up.
    std::optional<QString> retry(const QUuid& id);
    bool isBusy(const QUuid& id) const;

    struct Progress {
        bool waiting = false;  // queued behind another record
        qint64 sentBytes = 0;  // audio handed to the recogniser so far
        qint64 totalBytes = 0; // the whole recording; 0 until it has been read
        bool polishing = false;
    };
    std::optional<Progress> progress(const QUuid& id) const;
    // The progress as the card shows it, e.g. "正在重新识别… 已发送 40%"; empty when idle.
    QString progressText(const QUuid& id) const;

    // Drops every retry without touching the history (the program is quitting).
    void cancelAll();

Q_SIGNALS:
    void progressChanged(const QUuid& id);
    // The retry of id is over: its record has been updated, or left as it was when the audio
    // could not be read. The note says how it went.
    void finished(const QUuid& id, const StatusLine& note);

private:
    void startNext();
    void sendNextChunk();
    void handleRecognition(quint64 generation, const Outcome& result);
    // servedBy: the recogniser's resource that produced it; empty when not known.
    void handleTranscript(const QString& transcript, const QString& servedBy);
    void handlePolished(const QString& rawText, const Outcome& result);
    void complete(const QString& rawText, const QString& finalText, const StatusLine& note);
    void end(const StatusLine& note);

    RetryComponents m_c;
    std::chrono::milliseconds m_interval{0};
    QList<QUuid> m_waiting;
    std::optional<QUuid> m_current;
    QByteArray m_pcm;
    qint64 m_sent = 0;
    bool m_polishing = false;
    // Counts the retries started, so a late answer for an earlier one is recognised and dropped.
    quint64 m_generation = 0;
    QTimer m_feeder;
};
