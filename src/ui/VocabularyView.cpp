#include "ui/VocabularyView.h"

#include "ui/OverlayPresentation.h"
#include "ui/Symbols.h"
#include "ui/UiStyle.h"
#include "vocabulary/VocabularyStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The editor with its 8 px inner padding and thin rounded outline.
class OutlinedEditor : public QPlainTextEdit {
public:
    explicit OutlinedEditor(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setViewportMargins(8, 8, 8, 8);
        setTabChangesFocus(true);
    }

protected:
    // The outline sits in the padding around the viewport, painted with the scroll area's frame.
    bool event(QEvent* e) override
    {
        const bool handled = QPlainTextEdit::event(e);
        if (e->type() == QEvent::Paint) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor outline = UiStyle::secondaryColor();
            outline.setAlphaF(0.3f);
            painter.setPen(QPen(outline, 1));
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter.drawPath(path);
        }
        return handled;
    }
};

} // namespace

VocabularyView::VocabularyView(VocabularyStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_editor(new OutlinedEditor(this))
    , m_count(UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this))
    , m_save(new QPushButton(QStringLiteral("保存词库"), this))
{
    setMinimumSize(500, 420);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(22, 22, 22, 22);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(Symbols::Symbol::TextBadgePlus, AccentColors::blue(), 28, devicePixelRatioF()));
    header->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(UiStyle::styledLabel(QStringLiteral("个人常用词库"), UiStyle::TextStyle::Title2, QFont::Bold));
    texts->addWidget(UiStyle::helpText(QStringLiteral("人名、公司名、产品名和专业术语会优先参与语音识别与轻度整理。")));
    header->addLayout(texts, 1);
    column->addLayout(header);

    m_editor->setFont(UiStyle::font(UiStyle::TextStyle::Body));
    m_editor->setPlainText(savedText());
    column->addWidget(m_editor, 1);

    column->addWidget(
        UiStyle::helpText(QStringLiteral("每行一个词，也可以用逗号或分号分隔。重要词请放在前面；识别接口每"
                                         "次会使用前约 100 个字符范围内的词。")));

    auto* footer = new QHBoxLayout;
    UiStyle::setTextColor(*m_count, UiStyle::secondaryColor());
    footer->addWidget(m_count);
    footer->addStretch(1);
    UiStyle::makeProminent(*m_save);
    m_save->setDefault(true);
    m_save->setToolTip(QStringLiteral("Ctrl+Return"));
    footer->addWidget(m_save);
    column->addLayout(footer);

    // Return belongs to the editor (one term per line); the save shortcut takes a modifier.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                     QKeySequence(QKeySequence::Save)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &VocabularyView::save);
    }
    connect(m_save, &QPushButton::clicked, this, &VocabularyView::save);
    connect(&m_store, &VocabularyStore::wordsChanged, this, &VocabularyView::showCount);
    showCount();
}

void VocabularyView::setSaveConfirmationDelay(std::chrono::milliseconds delay)
{
    m_confirmation = delay;
}

void VocabularyView::save()
{
    m_store.replaceWithMultilineText(m_editor->toPlainText());
    m_editor->setPlainText(savedText());
    showCount();
    m_save->setText(QStringLiteral("已保存 ✓"));
    // Each save schedules its own reset; the first one to fire clears the confirmation.
    QTimer::singleShot(m_confirmation, this, [this] { m_save->setText(QStringLiteral("保存词库")); });
}

void VocabularyView::showCount()
{
    m_count->setText(QStringLiteral("已保存 %1 个词").arg(m_store.words().size()));
}

QString VocabularyView::savedText() const
{
    return m_store.words().join(QLatin1Char('\n'));
}

std::optional<QString> VocabularyView::unsavedDraft() const
{
    const QString text = m_editor->toPlainText();
    if (text == savedText()) {
        return std::nullopt;
    }
    return text;
}

void VocabularyView::restoreDraft(const QString& draft)
{
    m_editor->setPlainText(draft);
    // Back where the user was typing.
    m_editor->moveCursor(QTextCursor::End);
}
