#pragma once

#include "history/InputHistoryEntry.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>
#include <vector>

class HistoryCard;

// The scrolling column of history cards. Only the records on screen have a card; cards are made
// or handed to another record as the list scrolls, so ten thousand records open and scroll like
// ten. The scroll bar spans every record: heights of records not yet shown are the average of
// those that were, and the record at the top of the screen stays put when an estimate turns out
// wrong or records come and go above it.
class HistoryCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int margin = 20;
    static constexpr int spacing = 12;

    // Makes a card with its signals connected, and shows a record on a card (a new one, or the
    // record's own whose text, audio or marks may have changed).
    using CardMaker = std::function<HistoryCard*()>;
    using CardBinder = std::function<void(HistoryCard&, const InputHistoryEntry&)>;

    HistoryCardList(CardMaker make, CardBinder bind, QWidget* parent = nullptr);

    // The records to show, newest first. Cards of records still listed stay theirs and are bound
    // again; nothing else is made until it is on screen.
    void setEntries(const QList<InputHistoryEntry>& entries);
    qsizetype entryCount() const { return m_entries.size(); }

    // The cards on screen now, in list order.
    QList<HistoryCard*> cards() const;
    HistoryCard* cardOf(const QUuid& id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Bound {
        qsizetype row;
        HistoryCard* card;
    };

    void layoutCards();
    void placeCards(int top);
    int cardWidth() const;
    int visibleHeight() const;
    int heightOf(qsizetype row) const;
    void computeOffsets();
    qsizetype rowAt(int y) const;
    int contentHeight() const;
    void setScrollRange();
    HistoryCard* takeCard(const QUuid& id);
    void release(HistoryCard* card);

    CardMaker m_make;
    CardBinder m_bind;
    QList<InputHistoryEntry> m_entries;
    // Measured card heights at the current width; 0 until the record was on screen.
    std::vector<int> m_heights;
    // Top of each record's card in the content, and the content's end after the last.
    std::vector<int> m_offsets;
    bool m_offsetsValid = false;
    qint64 m_measuredTotal = 0;
    qsizetype m_measuredCount = 0;
    int m_measuredWidth = -1;
    // The cards on screen, in row order; spare ones are hidden until another record needs them.
    QList<Bound> m_bound;
    QList<HistoryCard*> m_spare;
    // Records whose details the user opened, kept when their card goes off screen.
    QSet<QUuid> m_detailsOpen;
    bool m_layingOut = false;
};
