#include "ui/RecognitionProtocolRow.h"

#include "config/AppConfig.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

RecognitionProtocolRow::RecognitionProtocolRow(AppConfig& config, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_picker(new QComboBox(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("识别协议"), this));
    row->addStretch(1);
    m_picker->setFixedWidth(190);
    m_picker->addItem(QStringLiteral("自动"), static_cast<int>(RecognitionProtocol::automatic));
    m_picker->addItem(QStringLiteral("事件帧"), static_cast<int>(RecognitionProtocol::event));
    m_picker->addItem(QStringLiteral("序号帧"), static_cast<int>(RecognitionProtocol::sequence));
    row->addWidget(m_picker);
    column->addLayout(row);
    column->addWidget(UiStyle::helpText(
        QStringLiteral(
            "自动：先用上次在这个地址识别成功的协议，服务不接受时自动换用另一种并记住。序号帧是豆包文档公布的"
            "协议；只有确定服务只支持其中一种时才需要固定。"),
        this));

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_config.setRecognitionProtocol(static_cast<RecognitionProtocol>(m_picker->itemData(index).toInt()));
    });
    connect(&config, &AppConfig::recognitionProtocolChanged, this, &RecognitionProtocolRow::showProtocol);
    showProtocol();
}

void RecognitionProtocolRow::showProtocol()
{
    m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(m_config.recognitionProtocol())));
}
