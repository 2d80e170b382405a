#include "ui/HistoryCard.h"

#include "app/RecognitionResources.h"
#include "app/RecordingEndCause.h"
#include "ui/HistoryFormatting.h"
#include "ui/HistoryWordAdder.h"
#include "ui/OverlayPresentation.h"
#include "ui/Symbols.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The grey panel behind the raw recognition text.
class RawTextBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::AlternateBase);
        fill.setAlphaF(0.7f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};

QColor stateColor(InputHistoryEntry::State state)
{
    switch (state) {
    case InputHistoryEntry::State::Recognizing:
        return UiStyle::secondaryColor();
    case InputHistoryEntry::State::Completed:
        return AccentColors::green();
    case InputHistoryEntry::State::Failed:
        return AccentColors::orange();
    }
    return UiStyle::secondaryColor();
}

Symbols::Symbol stateSymbol(InputHistoryEntry::State state)
{
    switch (state) {
    case InputHistoryEntry::State::Recognizing:
        return Symbols::Symbol::EllipsisCircle;
    case InputHistoryEntry::State::Completed:
        return Symbols::Symbol::CheckmarkCircleFill;
    case InputHistoryEntry::State::Failed:
        return Symbols::Symbol::ExclamationmarkCircleFill;
    }
    return Symbols::Symbol::EllipsisCircle;
}

} // namespace

HistoryCard::HistoryCard(QWidget* parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_time(new QLabel(this))
    , m_duration(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_text(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Body, QFont::Normal, this))
    , m_rawBlock(new RawTextBlock(this))
    , m_rawText(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Callout, QFont::Normal, m_rawBlock))
    , m_copyRaw(new QPushButton(m_rawBlock))
    , m_error(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_endedBy(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_resource(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_latency(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_logIDRow(new QWidget(this))
    , m_logID(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, m_logIDRow))
    , m_copyLogID(new QPushButton(m_logIDRow))
    , m_wordAdder(new HistoryWordAdder(
          [this] { return m_text->hasSelectedText() ? m_text->selectedText() : m_rawText->selectedText(); }, this))
    , m_notice(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_play(new QPushButton(QStringLiteral("播放录音"), this))
    , m_retry(new QPushButton(QStringLiteral("重新识别"), this))
    , m_details(new QPushButton(QStringLiteral("详情"), this))
    , m_copy(new QPushButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 16);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(m_icon);
    status->addWidget(m_time);
    status->addStretch(1);
    QFont digits = m_duration->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    m_duration->setFont(digits);
    UiStyle::setTextColor(*m_duration, UiStyle::secondaryColor());
    status->addWidget(m_duration);
    column->addLayout(status);

    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setTextFormat(Qt::PlainText);
    column->addWidget(m_text);

    auto* raw = new QVBoxLayout(m_rawBlock);
    raw->setSpacing(6);
    raw->setContentsMargins(10, 10, 10, 10);
    auto* rawHeader = new QHBoxLayout;
    rawHeader->addWidget(UiStyle::fieldLabel(QStringLiteral("原始识别文字"), m_rawBlock));
    rawHeader->addStretch(1);
    m_copyRaw->setFont(UiStyle::font(UiStyle::TextStyle::Caption));
    rawHeader->addWidget(m_copyRaw);
    raw->addLayout(rawHeader);
    m_rawText->setWordWrap(true);
    m_rawText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rawText->setTextFormat(Qt::PlainText);
    UiStyle::setTextColor(*m_rawText, UiStyle::secondaryColor());
    raw->addWidget(m_rawText);
    column->addWidget(m_rawBlock);

    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    UiStyle::setTextColor(*m_error, AccentColors::red());
    column->addWidget(m_error);

    m_endedBy->setTextFormat(Qt::PlainText);
    UiStyle::setTextColor(*m_endedBy, UiStyle::secondaryColor());
    m_endedBy->setVisible(false);
    column->addWidget(m_endedBy);

    m_resource->setTextFormat(Qt::PlainText);
    UiStyle::setTextColor(*m_resource, UiStyle::secondaryColor());
    m_resource->setVisible(false);
    column->addWidget(m_resource);

    m_latency->setTextFormat(Qt::PlainText);
    UiStyle::setTextColor(*m_latency, UiStyle::secondaryColor());
    m_latency->setVisible(false);
    column->addWidget(m_latency);

    auto* logID = new QHBoxLayout(m_logIDRow);
    logID->setContentsMargins(0, 0, 0, 0);
    m_logID->setTextFormat(Qt::PlainText);
    m_logID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UiStyle::setTextColor(*m_logID, UiStyle::secondaryColor());
    logID->addWidget(m_logID);
    m_copyLogID->setFont(UiStyle::font(UiStyle::TextStyle::Caption));
    logID->addWidget(m_copyLogID);
    logID->addStretch(1);
    m_logIDRow->setVisible(false);
    column->addWidget(m_logIDRow);

    m_wordAdder->setVisible(false);
    column->addWidget(m_wordAdder);

    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setVisible(false);
    column->addWidget(m_notice);

    auto* actions = new QHBoxLayout;
    actions->addWidget(m_play);
    actions->addWidget(m_retry);
    m_details->setCheckable(true);
    m_details->setFont(UiStyle::font(UiStyle::TextStyle::Caption));
    m_details->setFlat(true);
    actions->addWidget(m_details);
    actions->addStretch(1);
    UiStyle::makeProminent(*m_copy);
    actions->addWidget(m_copy);
    column->addLayout(actions);

    connect(m_copy, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(m_entry.id); });
    connect(m_copyRaw, &QPushButton::clicked, this, [this] { Q_EMIT copyRawRequested(m_entry.id); });
    connect(m_copyLogID, &QPushButton::clicked, this, [this] { Q_EMIT copyLogIDRequested(m_entry.id); });
    connect(m_play, &QPushButton::clicked, this, [this] { Q_EMIT playRequested(m_entry.id); });
    connect(m_retry, &QPushButton::clicked, this, [this] { Q_EMIT retryRequested(m_entry.id); });
    connect(m_details, &QPushButton::toggled, this, &HistoryCard::refreshDetails);
    connect(m_wordAdder, &HistoryWordAdder::addRequested, this,
            [this](const QString& word) { Q_EMIT addWordRequested(m_entry.id, word); });
}

void HistoryCard::setVocabularyAvailable(bool available)
{
    m_vocabularyAvailable = available;
    refreshDetails();
}

void HistoryCard::setEntry(const InputHistoryEntry& entry, std::optional<QString> audioPath)
{
    if (entry.id != m_entry.id) {
        m_wordAdder->reset(); // a card taken over by another record
    }
    m_entry = entry;
    m_audioPath = std::move(audioPath);

    const QColor color = stateColor(entry.state);
    m_icon->setPixmap(Symbols::pixmap(stateSymbol(entry.state), color, 14, devicePixelRatioF()));
    m_time->setText(HistoryFormatting::createdAtText(entry.createdAt));
    UiStyle::setTextColor(*m_time, color);
    m_duration->setText(HistoryFormatting::durationText(entry.duration));

    m_text->setText(HistoryFormatting::displayText(entry));
    UiStyle::setTextColor(*m_text, entry.text.isEmpty() ? UiStyle::secondaryColor() : UiStyle::primaryColor());

    const bool showRaw = HistoryFormatting::showsRawText(entry);
    m_rawBlock->setVisible(showRaw);
    m_rawText->setText(showRaw ? *entry.rawText : QString());

    const bool showError = entry.errorMessage.has_value() && !entry.errorMessage->isEmpty();
    m_error->setVisible(showError);
    m_error->setText(showError ? *entry.errorMessage : QString());
    m_endedBy->setVisible(entry.endedBy.has_value());
    m_endedBy->setText(entry.endedBy ? RecordingEndCauses::historyText(*entry.endedBy) : QString());

    m_resource->setText(entry.recognitionResource
                            ? QStringLiteral("识别模型：") + RecognitionResources::label(*entry.recognitionResource)
                            : QString());
    m_latency->setText(HistoryFormatting::latencyTexts(entry.latency).join(u'\n'));
    m_logID->setText(entry.serviceLogID ? QStringLiteral("服务日志 ID：") + *entry.serviceLogID : QString());
    refreshDetails();

    m_play->setVisible(m_audioPath.has_value());
    m_copy->setEnabled(!entry.text.isEmpty());
    refreshTitles();
    refreshRetry();
}

void HistoryCard::refreshDetails()
{
    const bool timings = !m_latency->text().isEmpty();
    const bool resource = !m_resource->text().isEmpty();
    const bool logID = m_entry.serviceLogID.has_value() && !m_entry.serviceLogID->isEmpty();
    const bool words = m_vocabularyAvailable && (!m_entry.text.isEmpty() || HistoryFormatting::showsRawText(m_entry));
    m_details->setVisible(timings || resource || logID || words);
    m_resource->setVisible(resource && m_details->isChecked());
    m_latency->setVisible(timings && m_details->isChecked());
    m_logIDRow->setVisible(logID && m_details->isChecked());
    m_wordAdder->setVisible(words && m_details->isChecked());
}

bool HistoryCard::detailsShown() const
{
    return m_details->isChecked();
}

void HistoryCard::setDetailsShown(bool shown)
{
    m_details->setChecked(shown);
    refreshDetails();
}

void HistoryCard::setRetryAvailable(bool available)
{
    m_retryAvailable = available;
    refreshRetry();
}

void HistoryCard::setActivity(bool retrying, const QString& progress, const std::optional<StatusLine>& note)
{
    m_retrying = retrying;
    const QString text = retrying ? progress : (note ? note->text : QString());
    const bool alert = !retrying && note && note->severity == StatusLine::Severity::Alert;
    UiStyle::setTextColor(*m_notice, alert ? AccentColors::red() : UiStyle::secondaryColor());
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
    refreshRetry();
}

void HistoryCard::refreshRetry()
{
    // A record still being recognised belongs to the dictation in flight.
    m_retry->setVisible(m_retryAvailable && m_audioPath.has_value() &&
                        m_entry.state != InputHistoryEntry::State::Recognizing);
    m_retry->setEnabled(!m_retrying);
}

void HistoryCard::setCopied(bool copied)
{
    m_copied = copied;
    refreshTitles();
}

void HistoryCard::setRawCopied(bool copied)
{
    m_rawCopied = copied;
    refreshTitles();
}

void HistoryCard::setLogIDCopied(bool copied)
{
    m_logIDCopied = copied;
    refreshTitles();
}

void HistoryCard::refreshTitles()
{
    if (m_copied) {
        m_copy->setText(QStringLiteral("已复制 ✓"));
    } else {
        m_copy->setText(m_entry.polishedText.has_value() ? QStringLiteral("复制整理文字") : QStringLiteral("复制文字"));
    }
    m_copyRaw->setText(m_rawCopied ? QStringLiteral("原文已复制 ✓") : QStringLiteral("复制原文"));
    m_copyLogID->setText(m_logIDCopied ? QStringLiteral("日志 ID 已复制 ✓") : QStringLiteral("复制日志 ID"));
}

void HistoryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, palette().color(QPalette::Base));
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}
