#include "ui/ResourceChoiceRow.h"

#include "config/AppConfig.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ResourceChoiceRow::ResourceChoiceRow(AppConfig& config, QLineEdit& resourceField, std::function<QString()> lastServed,
                                     QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_field(resourceField)
    , m_lastServed(std::move(lastServed))
    , m_picker(new QComboBox(this))
    , m_served(UiStyle::helpText(QString(), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("资源选择"), this));
    row->addStretch(1);
    m_picker->setFixedWidth(190);
    m_picker->addItem(QStringLiteral("自动"), true);
    m_picker->addItem(QStringLiteral("固定为下面的资源 ID"), false);
    row->addWidget(m_picker);
    column->addLayout(row);
    column->addWidget(UiStyle::helpText(
        QStringLiteral("自动：先用上次识别成功的资源（没有时用模型 2.0 小时版）；账号没有开通时，同一次听写里依次换用"
                       "模型 2.0 并发版、模型 1.0 小时版和并发版，并记住能用的那个。"),
        this));
    column->addWidget(m_served);

    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_config.setAutomaticResource(m_picker->itemData(index).toBool()); });
    // Typing a resource id is choosing it.
    connect(&m_field, &QLineEdit::textEdited, this, [this] { m_config.setAutomaticResource(false); });
    connect(&config, &AppConfig::automaticResourceChanged, this, &ResourceChoiceRow::showChoice);
    showChoice();
    showServed();
}

void ResourceChoiceRow::showChoice()
{
    m_picker->setCurrentIndex(m_config.automaticResource() ? 0 : 1);
}

void ResourceChoiceRow::showServed()
{
    const QString served = m_lastServed ? m_lastServed() : QString();
    m_served->setText(served.isEmpty() ? QString() : QStringLiteral("上次识别使用：") + served);
    m_served->setVisible(!served.isEmpty());
}

void ResourceChoiceRow::showEvent(QShowEvent* event)
{
    showServed();
    QWidget::showEvent(event);
}
