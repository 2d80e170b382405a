#pragma once

#include "app/HotkeyChoice.h"
#include "app/StatusLine.h"

#include <QHash>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class HistoryCard;
class HistoryCardList;
class HistoryStore;
class QAbstractScrollArea;
class QLabel;
class QStackedWidget;
class QUrl;
class RecordingRetry;
class VocabularyStore;
struct InputHistoryEntry;

// The 输入历史 page: one card per stored dictation, newest first, with copy, playback through the
// desktop's default player and, given a RecordingRetry, recognition of a recording again. Only
// the records on screen have a card (HistoryCardList), so a long history opens at once; cards
// update in place as the store changes. The view itself writes only the clipboard; a retry updates
// its record through the store.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCopyConfirmation{1500};

    explicit HistoryView(HistoryStore& store, RecordingRetry* retry = nullptr, QWidget* parent = nullptr);
    ~HistoryView() override;

    void setCopyConfirmationDelay(std::chrono::milliseconds delay);
    // How the storage folder is shown; the desktop's file manager unless replaced. Answers whether
    // the desktop took the request.
    void setFolderOpener(std::function<bool(const QUrl&)> opener);
    // How "播放录音" opens a WAV file; the desktop's default application unless replaced. Answers
    // whether the desktop took the request.
    void setAudioOpener(std::function<bool(const QUrl&)> opener);

    // Where 加入词库 under a card's 详情 adds to; without one, no card offers it.
    void setVocabulary(VocabularyStore* vocabulary);
    void addWord(const QUuid& id, const QString& word);

    // The shortcut the empty page tells the user to press: the one in use.
    void setHotkey(HotkeyChoice choice);

    bool showsEmptyState() const;
    QLabel* emptyStateHint() const { return m_emptyHint; }
    // Under the header: why the storage folder did not open; hidden while there is nothing to say.
    QLabel* folderNote() const { return m_folderNote; }
    // The cards on screen (and just beyond its edges), in list order.
    QList<HistoryCard*> cards() const;
    std::optional<QUuid> copiedID() const { return m_copiedID; }
    std::optional<QUuid> copiedRawID() const { return m_copiedRawID; }
    std::optional<QUuid> copiedLogID() const { return m_copiedLogID; }
    // The line shown under a card for what its last retry or playback came to.
    std::optional<StatusLine> noteOf(const QUuid& id) const;
    QAbstractScrollArea* scrollArea() const;

    void copy(const QUuid& id);
    void copyRaw(const QUuid& id);
    void copyLogID(const QUuid& id);
    void play(const QUuid& id);
    void retry(const QUuid& id);

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    void syncCards();
    HistoryCard* makeCard();
    void bindCard(HistoryCard& card, const InputHistoryEntry& entry);
    void refreshMarks();
    void refreshActivity(const QUuid& id);
    void retryFinished(const QUuid& id, const StatusLine& note);
    void setNote(const QUuid& id, const StatusLine& note);
    HistoryCard* cardOf(const QUuid& id) const;

    HistoryStore& m_store;
    RecordingRetry* m_retry;
    VocabularyStore* m_vocabulary = nullptr;
    QStackedWidget* m_body = nullptr;
    HistoryCardList* m_list = nullptr;
    QLabel* m_emptyHint = nullptr;
    QLabel* m_folderNote = nullptr;
    std::optional<QUuid> m_copiedID;
    std::optional<QUuid> m_copiedRawID;
    std::optional<QUuid> m_copiedLogID;
    std::chrono::milliseconds m_confirmation = defaultCopyConfirmation;
    std::function<bool(const QUrl&)> m_openFolder;
    std::function<bool(const QUrl&)> m_openAudio;
    QHash<QUuid, StatusLine> m_notes;
};
