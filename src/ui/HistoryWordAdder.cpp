#include "ui/HistoryWordAdder.h"

#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// A selection longer than any vocabulary word is cut to this in the field; the store judges the rest.
constexpr int maxFieldLength = 100;

} // namespace

HistoryWordAdder::HistoryWordAdder(std::function<QString()> selection, QWidget* parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
    , m_start(new QPushButton(QStringLiteral("加入词库"), this))
    , m_editor(new QWidget(this))
    , m_word(new QLineEdit(m_editor))
    , m_add(new QPushButton(QStringLiteral("添加"), m_editor))
    , m_cancel(new QPushButton(QStringLiteral("取消"), m_editor))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_start->setFont(UiStyle::font(UiStyle::TextStyle::Caption));
    m_start->setToolTip(QStringLiteral("先在上面的文字里选中识别错的词，再点这里改正并加入词库。"));
    row->addWidget(m_start);

    auto* editor = new QHBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    m_word->setPlaceholderText(QStringLiteral("改正后的词"));
    m_word->setMaxLength(maxFieldLength);
    editor->addWidget(m_word, 1);
    editor->addWidget(m_add);
    editor->addWidget(m_cancel);
    row->addWidget(m_editor, 1);
    row->addStretch(0);
    m_editor->hide();

    connect(m_start, &QPushButton::clicked, this, &HistoryWordAdder::start);
    connect(m_add, &QPushButton::clicked, this, [this] { Q_EMIT addRequested(m_word->text()); });
    connect(m_word, &QLineEdit::returnPressed, this, [this] { Q_EMIT addRequested(m_word->text()); });
    connect(m_cancel, &QPushButton::clicked, this, &HistoryWordAdder::reset);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_word);
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, &HistoryWordAdder::reset);
}

bool HistoryWordAdder::isEditing() const
{
    return !m_editor->isHidden();
}

void HistoryWordAdder::start()
{
    const QString selected = m_selection ? m_selection().trimmed() : QString();
    m_word->setText(selected.left(maxFieldLength));
    m_start->hide();
    m_editor->show();
    m_word->setFocus();
    m_word->selectAll();
}

void HistoryWordAdder::reset()
{
    m_word->clear();
    m_editor->hide();
    m_start->show();
}
