#include "ui/HistoryView.h"

#include "app/RecordingRetry.h"
#include "history/HistoryStore.h"
#include "ui/HistoryCard.h"
#include "ui/HistoryCardList.h"
#include "ui/HistoryWordAdder.h"
#include "ui/OverlayPresentation.h"
#include "ui/Symbols.h"
#include "ui/UiStyle.h"
#include "vocabulary/VocabularyStore.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPixmap headerTile(qreal ratio)
{
    QPixmap tile(QSize(46, 46) * ratio);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 46);
    gradient.setColorAt(0, AccentColors::blue().lighter(125));
    gradient.setColorAt(1, AccentColors::blue());
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 46, 46), 12, 12);
    painter.fillPath(path, gradient);
    Symbols::paint(painter, Symbols::Symbol::ClockArrowCirclepath, QRectF(11, 11, 24, 24), Qt::white);
    return tile;
}

} // namespace

HistoryView::HistoryView(HistoryStore& store, RecordingRetry* retry, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_retry(retry)
    , m_openFolder([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , m_openAudio([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setMinimumSize(620, 480);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buildHeader());
    m_folderNote = UiStyle::helpText(QString(), this);
    m_folderNote->setObjectName(QStringLiteral("folderNote"));
    m_folderNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_folderNote->setContentsMargins(20, 0, 20, 12);
    UiStyle::setTextColor(*m_folderNote, AccentColors::red());
    m_folderNote->hide();
    column->addWidget(m_folderNote);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_body = new QStackedWidget(this);
    m_body->addWidget(buildEmptyState());
    m_list = new HistoryCardList([this] { return makeCard(); },
                                 [this](HistoryCard& card, const InputHistoryEntry& entry) { bindCard(card, entry); },
                                 m_body);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    connect(&m_store, &HistoryStore::entriesChanged, this, &HistoryView::syncCards);
    if (m_retry != nullptr) {
        connect(m_retry, &RecordingRetry::progressChanged, this, &HistoryView::refreshActivity);
        connect(m_retry, &RecordingRetry::finished, this, &HistoryView::retryFinished);
    }
    syncCards();
}

HistoryView::~HistoryView() = default;

void HistoryView::setCopyConfirmationDelay(std::chrono::milliseconds delay)
{
    m_confirmation = delay;
}

void HistoryView::setFolderOpener(std::function<bool(const QUrl&)> opener)
{
    m_openFolder = std::move(opener);
}

void HistoryView::setAudioOpener(std::function<bool(const QUrl&)> opener)
{
    m_openAudio = std::move(opener);
}

std::optional<StatusLine> HistoryView::noteOf(const QUuid& id) const
{
    const auto it = m_notes.constFind(id);
    return it == m_notes.constEnd() ? std::nullopt : std::optional<StatusLine>(*it);
}

HistoryCard* HistoryView::cardOf(const QUuid& id) const
{
    return m_list->cardOf(id);
}

bool HistoryView::showsEmptyState() const
{
    return m_body->currentIndex() == 0;
}

QList<HistoryCard*> HistoryView::cards() const
{
    return m_list->cards();
}

QAbstractScrollArea* HistoryView::scrollArea() const
{
    return m_list;
}

QWidget* HistoryView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    auto* tile = new QLabel(header);
    tile->setPixmap(headerTile(devicePixelRatioF()));
    tile->setFixedSize(46, 46);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(UiStyle::styledLabel(QStringLiteral("输入历史"), UiStyle::TextStyle::Title2, QFont::Bold));
    texts->addWidget(UiStyle::helpText(QStringLiteral("保存最近 30 天的录音和识别文字，过期后自动清理。")));
    row->addLayout(texts, 1);
    auto* open = new QPushButton(QStringLiteral("打开存储文件夹"), header);
    connect(open, &QPushButton::clicked, this, [this] {
        const QString folder = m_store.rootPath();
        const bool opened = m_openFolder && m_openFolder(QUrl::fromLocalFile(folder));
        // Without a file manager the desktop only says so on stderr: say it here, with the path.
        m_folderNote->setText(opened ? QString()
                                     : QStringLiteral("没有找到可以打开文件夹的程序。输入历史保存在：") + folder);
        m_folderNote->setVisible(!opened);
    });
    row->addWidget(open);
    return header;
}

QWidget* HistoryView::buildEmptyState()
{
    auto* empty = new QWidget(this);
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(12);
    column->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(
        Symbols::pixmap(Symbols::Symbol::WaveformBadgeMic, UiStyle::secondaryColor(), 42, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    QLabel* title =
        UiStyle::styledLabel(QStringLiteral("还没有输入历史"), UiStyle::TextStyle::Headline, QFont::DemiBold, empty);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_emptyHint = UiStyle::styledLabel(QString(), UiStyle::TextStyle::Subheadline, QFont::Normal, empty);
    m_emptyHint->setObjectName(QStringLiteral("emptyStateHint"));
    UiStyle::setTextColor(*m_emptyHint, UiStyle::secondaryColor());
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    column->addWidget(m_emptyHint);
    setHotkey(HotkeyChoice::RightSuper);
    column->addStretch(1);
    return empty;
}

void HistoryView::setHotkey(HotkeyChoice choice)
{
    m_emptyHint->setText(QStringLiteral("下一次") + HotkeyChoices::title(choice) +
                         QStringLiteral("录音后，会自动保存在这里。"));
}

void HistoryView::syncCards()
{
    const QList<InputHistoryEntry> entries = m_store.entries();
    m_body->setCurrentIndex(entries.isEmpty() ? 0 : 1);
    m_list->setEntries(entries);
}

HistoryCard* HistoryView::makeCard()
{
    auto* card = new HistoryCard;
    connect(card, &HistoryCard::copyRequested, this, &HistoryView::copy);
    connect(card, &HistoryCard::copyRawRequested, this, &HistoryView::copyRaw);
    connect(card, &HistoryCard::copyLogIDRequested, this, &HistoryView::copyLogID);
    connect(card, &HistoryCard::playRequested, this, &HistoryView::play);
    connect(card, &HistoryCard::retryRequested, this, &HistoryView::retry);
    card->setRetryAvailable(m_retry != nullptr);
    connect(card, &HistoryCard::addWordRequested, this, &HistoryView::addWord);
    card->setVocabularyAvailable(m_vocabulary != nullptr);
    return card;
}

void HistoryView::setVocabulary(VocabularyStore* vocabulary)
{
    m_vocabulary = vocabulary;
    for (HistoryCard* card : cards()) {
        card->setVocabularyAvailable(m_vocabulary != nullptr);
    }
}

void HistoryView::addWord(const QUuid& id, const QString& word)
{
    if (m_vocabulary == nullptr) {
        return;
    }
    using AddResult = VocabularyStore::AddResult;
    const AddResult result = m_vocabulary->addWord(word);
    const QString message = VocabularyStore::addResultMessage(result, word);
    const bool added = result == AddResult::Added || result == AddResult::AddedBeyondHotwords;
    setNote(id, added || result == AddResult::AlreadyThere ? StatusLine::info(message) : StatusLine::alert(message));
    if (HistoryCard* card = cardOf(id); card != nullptr && (added || result == AddResult::AlreadyThere)) {
        card->wordAdder()->reset();
    }
}

void HistoryView::bindCard(HistoryCard& card, const InputHistoryEntry& entry)
{
    // The audio file may have gone since the card last looked (deleted by hand, say).
    std::optional<QString> audio = m_store.audioURL(entry);
    if (card.entry() != entry || card.audioPath() != audio) {
        card.setEntry(entry, std::move(audio));
    }
    card.setCopied(m_copiedID == entry.id);
    card.setRawCopied(m_copiedRawID == entry.id);
    card.setLogIDCopied(m_copiedLogID == entry.id);
    const bool retrying = m_retry != nullptr && m_retry->isBusy(entry.id);
    card.setActivity(retrying, retrying ? m_retry->progressText(entry.id) : QString(), noteOf(entry.id));
}

void HistoryView::refreshMarks()
{
    for (HistoryCard* card : m_list->cards()) {
        card->setCopied(m_copiedID == card->entry().id);
        card->setRawCopied(m_copiedRawID == card->entry().id);
        card->setLogIDCopied(m_copiedLogID == card->entry().id);
    }
}

void HistoryView::copy(const QUuid& id)
{
    for (const InputHistoryEntry& entry : m_store.entries()) {
        if (entry.id != id) {
            continue;
        }
        if (entry.text.isEmpty()) {
            return;
        }
        QGuiApplication::clipboard()->setText(entry.text);
        m_copiedID = id;
        refreshMarks();
        QTimer::singleShot(m_confirmation, this, [this, id] {
            // A later copy of another card keeps its own mark.
            if (m_copiedID == id) {
                m_copiedID.reset();
                refreshMarks();
            }
        });
        return;
    }
}

void HistoryView::copyRaw(const QUuid& id)
{
    for (const InputHistoryEntry& entry : m_store.entries()) {
        if (entry.id != id) {
            continue;
        }
        if (!entry.rawText.has_value() || entry.rawText->isEmpty()) {
            return;
        }
        QGuiApplication::clipboard()->setText(*entry.rawText);
        m_copiedRawID = id;
        refreshMarks();
        QTimer::singleShot(m_confirmation, this, [this, id] {
            if (m_copiedRawID == id) {
                m_copiedRawID.reset();
                refreshMarks();
            }
        });
        return;
    }
}

void HistoryView::copyLogID(const QUuid& id)
{
    for (const InputHistoryEntry& entry : m_store.entries()) {
        if (entry.id != id) {
            continue;
        }
        if (!entry.serviceLogID || entry.serviceLogID->isEmpty()) {
            return;
        }
        QGuiApplication::clipboard()->setText(*entry.serviceLogID);
        m_copiedLogID = id;
        refreshMarks();
        QTimer::singleShot(m_confirmation, this, [this, id] {
            if (m_copiedLogID == id) {
                m_copiedLogID.reset();
                refreshMarks();
            }
        });
        return;
    }
}

void HistoryView::refreshActivity(const QUuid& id)
{
    HistoryCard* card = cardOf(id);
    if (card == nullptr) {
        return;
    }
    const bool retrying = m_retry != nullptr && m_retry->isBusy(id);
    card->setActivity(retrying, retrying ? m_retry->progressText(id) : QString(), noteOf(id));
}

void HistoryView::setNote(const QUuid& id, const StatusLine& note)
{
    m_notes.insert(id, note);
    refreshActivity(id);
}

void HistoryView::retryFinished(const QUuid& id, const StatusLine& note)
{
    setNote(id, note);
}

void HistoryView::retry(const QUuid& id)
{
    if (m_retry == nullptr) {
        return;
    }
    m_notes.remove(id);
    if (const std::optional<QString> refused = m_retry->retry(id)) {
        setNote(id, StatusLine::alert(*refused));
        return;
    }
    refreshActivity(id);
}

void HistoryView::play(const QUuid& id)
{
    for (const InputHistoryEntry& entry : m_store.entries()) {
        if (entry.id != id) {
            continue;
        }
        const std::optional<QString> path = m_store.audioURL(entry);
        if (!path) {
            setNote(id, StatusLine::alert(QStringLiteral("录音文件已不存在，无法播放。")));
            return;
        }
        if (!m_openAudio || !m_openAudio(QUrl::fromLocalFile(*path))) {
            setNote(id, StatusLine::alert(QStringLiteral("无法用系统默认的播放器打开录音。")));
            return;
        }
        m_notes.remove(id);
        refreshActivity(id);
        return;
    }
}
