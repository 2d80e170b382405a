#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class HistoryCard;
class HistoryStore;
class QScrollArea;
class QStackedWidget;
class QUrl;
class QVBoxLayout;
class WavPlayer;

// The 输入历史 page: one card per stored dictation, newest first, with copy and playback. Cards are
// made as the list scrolls, so a month of heavy use opens at once; they update in place as the
// store changes. The only thing it writes is the clipboard.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCopyConfirmation{1500};
    // Cards made up front and each time the list is scrolled near its end.
    static constexpr int cardBatch = 30;

    explicit HistoryView(HistoryStore& store, QWidget* parent = nullptr);
    ~HistoryView() override;

    void setCopyConfirmationDelay(std::chrono::milliseconds delay);
    // How the storage folder is shown; the desktop's file manager unless replaced.
    void setFolderOpener(std::function<void(const QUrl&)> opener);

    bool showsEmptyState() const;
    // The cards made so far, in list order.
    QList<HistoryCard*> cards() const;
    std::optional<QUuid> copiedID() const { return m_copiedID; }
    std::optional<QUuid> copiedRawID() const { return m_copiedRawID; }
    // The player used by "播放录音", made on first use.
    WavPlayer* player() const { return m_player; }
    QScrollArea* scrollArea() const { return m_scroll; }

    void copy(const QUuid& id);
    void copyRaw(const QUuid& id);
    void play(const QUuid& id);

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    void syncCards();
    void growIfNeeded();
    void refreshMarks();

    HistoryStore& m_store;
    QStackedWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    QList<HistoryCard*> m_cards;
    int m_wanted = cardBatch;
    std::optional<QUuid> m_copiedID;
    std::optional<QUuid> m_copiedRawID;
    std::chrono::milliseconds m_confirmation = defaultCopyConfirmation;
    std::function<void(const QUrl&)> m_openFolder;
    WavPlayer* m_player = nullptr;
};
