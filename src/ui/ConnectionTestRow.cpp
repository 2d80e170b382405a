/*
 * Offers a button that starts a connection test through the given Starter and shows its outcome
 * beside it. run() disables the button and showResult() enables it again, so tests cannot overlap,
 * and the Starter has to call back for another one to be possible.
 */
#include "ui/ConnectionTestRow.h"

#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

ConnectionTestRow::ConnectionTestRow(Starter start, QWidget* parent)
    : QWidget(parent)
    , m_start(std::move(start))
    , m_button(new QPushButton(QStringLiteral("测试连接"), this))
    , m_result(UiStyle::helpText(QString(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_button);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse); // the log id is to be copied
    row->addWidget(m_result, 1);
    // Without a Starter the button stays disabled.
    m_button->setEnabled(static_cast<bool>(m_start));
    m_button->setToolTip(QStringLiteral("用已保存的设置连接豆包语音识别并送半秒静音，不用麦克风，不写历史。"));
    connect(m_button, &QPushButton::clicked, this, &ConnectionTestRow::run);
}

void ConnectionTestRow::run()
{
    if (!m_start) {
        return;
    }
    m_button->setEnabled(false);
    m_result->setText(QStringLiteral("正在测试连接…"));
    // The answer may come after this row is deleted; the guarded pointer is then null and the
    // result is dropped.
    QPointer<ConnectionTestRow> self(this);
    m_start([self](bool ok, const QString& message) {
        if (self) {
            self->showResult(ok, message);
        }
    });
}

void ConnectionTestRow::showResult(bool ok, const QString& message)
{
    m_button->setEnabled(static_cast<bool>(m_start));
    m_result->setText(message);
    // An empty style sheet removes the red left by an earlier failure.
    m_result->setStyleSheet(ok ? QString() : QStringLiteral("color: #c0392b;"));
}
