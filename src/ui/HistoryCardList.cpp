#include "ui/HistoryCardList.h"

#include "ui/HistoryCard.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>

namespace {

// A card of a line or two, until some card was measured.
constexpr int defaultCardHeight = 160;
// Before the list is first shown its size means nothing: a screenful of cards at about the
// page's size is made, so that showing it finds them ready.
constexpr int unshownWidth = 600;
constexpr int unshownHeight = 900;
// Cards bound beyond each edge of the screen, so a small scroll finds them ready.
constexpr int overscan = 240;
// Cards kept hidden for the next records to come on screen; more are deleted.
constexpr qsizetype maxSpareCards = 8;
// Measuring can shift what is on screen; this many rounds settle it.
constexpr int layoutRounds = 4;

} // namespace

HistoryCardList::HistoryCardList(CardMaker make, CardBinder bind, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_make(std::move(make))
    , m_bind(std::move(bind))
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cards sit on the page's own background, as in any scroll area.
    viewport()->setBackgroundRole(QPalette::NoRole);
    verticalScrollBar()->setSingleStep(40);
}

void HistoryCardList::setEntries(const QList<InputHistoryEntry>& entries)
{
    // The record at the top of the screen and how far the screen starts below its card's top.
    std::optional<QUuid> anchor;
    int anchorDelta = 0;
    const int top = verticalScrollBar()->value();
    const bool atEnd = top > 0 && top == verticalScrollBar()->maximum();
    if (top > 0 && !m_entries.isEmpty()) {
        computeOffsets();
        const qsizetype row = rowAt(top);
        anchor = m_entries.at(row).id;
        anchorDelta = top - m_offsets[row];
    }

    // Measured heights stay with their records while the records are unchanged.
    std::vector<int> heights(entries.size(), 0);
    bool sameOrder = entries.size() == m_entries.size();
    for (qsizetype i = 0; sameOrder && i < entries.size(); ++i) {
        sameOrder = entries.at(i).id == m_entries.at(i).id;
    }
    if (sameOrder) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            heights[i] = m_heights[i] > 0 && entries.at(i) == m_entries.at(i) ? m_heights[i] : 0;
        }
    } else if (m_measuredCount > 0) {
        QHash<QUuid, qsizetype> measuredRow;
        measuredRow.reserve(m_measuredCount);
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_heights[i] > 0) {
                measuredRow.insert(m_entries.at(i).id, i);
            }
        }
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto found = measuredRow.constFind(entries.at(i).id);
            if (found != measuredRow.constEnd() && entries.at(i) == m_entries.at(*found)) {
                heights[i] = m_heights[*found];
            }
        }
    }
    m_entries = entries;
    m_heights = std::move(heights);
    m_measuredTotal = 0;
    m_measuredCount = 0;
    for (const int height : m_heights) {
        if (height > 0) {
            m_measuredTotal += height;
            ++m_measuredCount;
        }
    }
    m_offsetsValid = false;

    int value = 0;
    if (anchor) {
        computeOffsets();
        for (qsizetype row = 0; row < m_entries.size(); ++row) {
            if (m_entries.at(row).id == *anchor) {
                value = m_offsets[row] + anchorDelta;
                break;
            }
        }
    }
    {
        const QScopedValueRollback guard(m_layingOut, true);
        setScrollRange();
        verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum() : value);
    }
    // Every card on screen is bound again: its record, its audio file or its marks may have changed.
    for (Bound& bound : m_bound) {
        bound.row = -1;
    }
    layoutCards();
}

QList<HistoryCard*> HistoryCardList::cards() const
{
    QList<HistoryCard*> list;
    list.reserve(m_bound.size());
    for (const Bound& bound : m_bound) {
        list.append(bound.card);
    }
    return list;
}

HistoryCard* HistoryCardList::cardOf(const QUuid& id) const
{
    for (const Bound& bound : m_bound) {
        if (bound.card->entry().id == id) {
            return bound.card;
        }
    }
    return nullptr;
}

void HistoryCardList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutCards();
}

void HistoryCardList::scrollContentsBy(int, int)
{
    layoutCards();
}

bool HistoryCardList::viewportEvent(QEvent* event)
{
    // A card's contents changed its height (details opened, a note shown).
    if (event->type() == QEvent::LayoutRequest) {
        layoutCards();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

int HistoryCardList::cardWidth() const
{
    const int width = isVisible() ? viewport()->width() : std::max(viewport()->width(), unshownWidth);
    return std::max(1, width - 2 * margin);
}

int HistoryCardList::visibleHeight() const
{
    return isVisible() ? viewport()->height() : std::max(viewport()->height(), unshownHeight);
}

int HistoryCardList::heightOf(qsizetype row) const
{
    if (m_heights[row] > 0) {
        return m_heights[row];
    }
    return m_measuredCount > 0 ? static_cast<int>(m_measuredTotal / m_measuredCount) : defaultCardHeight;
}

void HistoryCardList::computeOffsets()
{
    if (m_offsetsValid) {
        return;
    }
    m_offsets.resize(m_entries.size() + 1);
    int y = margin;
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        m_offsets[row] = y;
        y += heightOf(row) + spacing;
    }
    m_offsets[m_entries.size()] = y;
    m_offsetsValid = true;
}

qsizetype HistoryCardList::rowAt(int y) const
{
    const auto end = m_offsets.begin() + m_entries.size();
    const auto after = std::upper_bound(m_offsets.begin(), end, y);
    return std::clamp<qsizetype>((after - m_offsets.begin()) - 1, 0, m_entries.size() - 1);
}

int HistoryCardList::contentHeight() const
{
    return m_entries.isEmpty() ? 0 : m_offsets[m_entries.size()] - spacing + margin;
}

void HistoryCardList::setScrollRange()
{
    computeOffsets();
    const int height = viewport()->height();
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - height));
}

HistoryCard* HistoryCardList::takeCard(const QUuid& id)
{
    HistoryCard* card = nullptr;
    if (!m_spare.isEmpty()) {
        card = m_spare.takeLast();
    } else {
        card = m_make();
        card->setParent(viewport());
    }
    // A card handed to another record shows that record's details as the user left them.
    if (card->entry().id != id) {
        card->setDetailsShown(m_detailsOpen.contains(id));
    }
    return card;
}

void HistoryCardList::release(HistoryCard* card)
{
    if (card->detailsShown()) {
        m_detailsOpen.insert(card->entry().id);
    } else {
        m_detailsOpen.remove(card->entry().id);
    }
    card->hide();
    if (m_spare.size() < maxSpareCards) {
        m_spare.append(card);
    } else {
        card->deleteLater();
    }
}

void HistoryCardList::layoutCards()
{
    if (m_layingOut) {
        return;
    }
    const QScopedValueRollback guard(m_layingOut, true);
    const int width = cardWidth();
    if (width != m_measuredWidth) {
        // Text wraps differently at another width: every height is measured again.
        std::fill(m_heights.begin(), m_heights.end(), 0);
        m_measuredTotal = 0;
        m_measuredCount = 0;
        m_measuredWidth = width;
        m_offsetsValid = false;
    }

    QHash<QUuid, Bound> onScreen;
    for (const Bound& bound : std::as_const(m_bound)) {
        onScreen.insert(bound.card->entry().id, bound);
    }
    m_bound.clear();
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() > 0 && bar->value() == bar->maximum();
    int top = bar->value();
    qsizetype first = 0;
    qsizetype last = -1;
    for (int round = 0; round < layoutRounds && !m_entries.isEmpty(); ++round) {
        computeOffsets();
        const qsizetype anchorRow = rowAt(top);
        const int anchorDelta = top - m_offsets[anchorRow];
        first = rowAt(top - overscan);
        last = rowAt(top + visibleHeight() + overscan);
        bool moved = false;
        for (qsizetype row = first; row <= last; ++row) {
            const InputHistoryEntry& entry = m_entries.at(row);
            auto found = onScreen.find(entry.id);
            if (found == onScreen.end()) {
                found = onScreen.insert(entry.id, Bound{-1, takeCard(entry.id)});
            }
            HistoryCard& card = *found->card;
            if (found->row != row || card.entry() != entry) {
                m_bind(card, entry);
                found->row = row;
            }
            card.ensurePolished();
            const int measured =
                std::max(1, card.hasHeightForWidth() ? card.heightForWidth(width) : card.sizeHint().height());
            if (measured != m_heights[row]) {
                m_measuredTotal += measured - m_heights[row];
                m_measuredCount += m_heights[row] > 0 ? 0 : 1;
                m_heights[row] = measured;
                m_offsetsValid = false;
                moved = true;
            }
        }
        if (!moved) {
            break;
        }
        computeOffsets();
        top = m_offsets[anchorRow] + anchorDelta;
    }

    for (auto it = onScreen.begin(); it != onScreen.end(); ++it) {
        if (it->row >= first && it->row <= last && it->row < m_entries.size() && m_entries.at(it->row).id == it.key()) {
            m_bound.append(*it);
        } else {
            release(it->card);
        }
    }
    std::sort(m_bound.begin(), m_bound.end(), [](const Bound& a, const Bound& b) { return a.row < b.row; });

    setScrollRange();
    bar->setValue(atEnd ? bar->maximum() : top);
    placeCards(bar->value());
}

void HistoryCardList::placeCards(int top)
{
    const int width = cardWidth();
    for (const Bound& bound : std::as_const(m_bound)) {
        bound.card->setGeometry(margin, m_offsets[bound.row] - top, width, m_heights[bound.row]);
        bound.card->show();
    }
}
