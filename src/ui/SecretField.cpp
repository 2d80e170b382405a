#include "ui/SecretField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

SecretField::SecretField(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_reveal(new QPushButton(QStringLiteral("显示"), this))
{
    m_edit->setPlaceholderText(placeholder);
    m_edit->setEchoMode(QLineEdit::Password);
    // Keys are pasted in, not typed; keep them out of input-method history and autocompletion.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_edit, 1);
    row->addWidget(m_reveal);
    connect(m_reveal, &QPushButton::clicked, this, [this] { setRevealed(!isRevealed()); });
}

bool SecretField::isRevealed() const
{
    return m_edit->echoMode() == QLineEdit::Normal;
}

void SecretField::setRevealed(bool revealed)
{
    if (revealed == isRevealed()) {
        return;
    }
    m_edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_reveal->setText(revealed ? QStringLiteral("隐藏") : QStringLiteral("显示"));
    Q_EMIT revealedChanged();
}
