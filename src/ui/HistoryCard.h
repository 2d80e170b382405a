#pragma once

#include "app/StatusLine.h"
#include "history/InputHistoryEntry.h"

#include <QFrame>
#include <optional>

class HistoryWordAdder;
class QLabel;
class QPushButton;

// One record of the input history: status row, text, the raw recognition when polishing changed
// it, the error, on demand the model that recognised it, the step timings and the speech service's
// log id of a failure (with a copy button), a line for what a retry or playback is doing, and the
// play, retry, details and copy actions. Updated in place as the record changes.
class HistoryCard : public QFrame {
    Q_OBJECT
public:
    explicit HistoryCard(QWidget* parent = nullptr);

    void setEntry(const InputHistoryEntry& entry, std::optional<QString> audioPath);
    void setCopied(bool copied);
    void setRawCopied(bool copied);
    void setLogIDCopied(bool copied);
    // Whether the program can recognise recordings again; without that there is no retry button.
    void setRetryAvailable(bool available);
    // While a retry runs the button is disabled and the progress shows; otherwise the last note.
    void setActivity(bool retrying, const QString& progress, const std::optional<StatusLine>& note);
    // Whether 详情 is open; it stays as set while the record changes.
    bool detailsShown() const;
    void setDetailsShown(bool shown);

    const InputHistoryEntry& entry() const { return m_entry; }
    const std::optional<QString>& audioPath() const { return m_audioPath; }

    QLabel* timeLabel() const { return m_time; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* textLabel() const { return m_text; }
    QWidget* rawBlock() const { return m_rawBlock; }
    QLabel* rawTextLabel() const { return m_rawText; }
    QPushButton* copyRawButton() const { return m_copyRaw; }
    QLabel* errorLabel() const { return m_error; }
    // Says when the recording ended by itself (its limit, the silence after speech).
    QLabel* endedByLabel() const { return m_endedBy; }
    QPushButton* playButton() const { return m_play; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* detailsButton() const { return m_details; }
    // 识别模型 under 详情: the model and resource that produced the transcript.
    QLabel* resourceLabel() const { return m_resource; }
    QLabel* latencyLabel() const { return m_latency; }
    QLabel* noticeLabel() const { return m_notice; }
    QWidget* logIDRow() const { return m_logIDRow; }
    QLabel* logIDLabel() const { return m_logID; }
    QPushButton* copyLogIDButton() const { return m_copyLogID; }
    // 加入词库 under 详情, offered where there is a vocabulary to add to and text to take a word from.
    void setVocabularyAvailable(bool available);
    HistoryWordAdder* wordAdder() const { return m_wordAdder; }

Q_SIGNALS:
    void copyRequested(const QUuid& id);
    void copyRawRequested(const QUuid& id);
    void copyLogIDRequested(const QUuid& id);
    void playRequested(const QUuid& id);
    void retryRequested(const QUuid& id);
    void addWordRequested(const QUuid& id, const QString& word);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshTitles();
    void refreshRetry();
    void refreshDetails();

    InputHistoryEntry m_entry;
    std::optional<QString> m_audioPath;
    bool m_copied = false;
    bool m_rawCopied = false;
    bool m_logIDCopied = false;
    bool m_retryAvailable = false;
    bool m_retrying = false;
    bool m_vocabularyAvailable = false;

    QLabel* m_icon;
    QLabel* m_time;
    QLabel* m_duration;
    QLabel* m_text;
    QWidget* m_rawBlock;
    QLabel* m_rawText;
    QPushButton* m_copyRaw;
    QLabel* m_error;
    QLabel* m_endedBy;
    QLabel* m_resource;
    QLabel* m_latency;
    QWidget* m_logIDRow;
    QLabel* m_logID;
    QPushButton* m_copyLogID;
    HistoryWordAdder* m_wordAdder;
    QLabel* m_notice;
    QPushButton* m_play;
    QPushButton* m_retry;
    QPushButton* m_details;
    QPushButton* m_copy;
};
