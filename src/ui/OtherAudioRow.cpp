#include "ui/OtherAudioRow.h"

#include "config/AppConfig.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

OtherAudioRow::OtherAudioRow(AppConfig& config, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_picker(new QComboBox(this))
{
    setObjectName(QStringLiteral("otherAudioRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("录音时其他声音"), this));
    row->addStretch(1);
    m_picker->setFixedWidth(190);
    for (const OtherAudioMode mode : {OtherAudioMode::Pause, OtherAudioMode::Lower, OtherAudioMode::Leave}) {
        m_picker->addItem(OtherAudioModes::title(mode), OtherAudioModes::rawValue(mode));
    }
    row->addWidget(m_picker);
    column->addLayout(row);
    column->addWidget(UiStyle::helpText(
        QStringLiteral(
            "暂停播放：正在播放的音乐和视频在录音时暂停，文字输入后继续播放；没有播放控制的程序改为降低"
            "音量。降低音量：其他程序的声音在录音时调低，结束后恢复原来的音量。录音期间你自己调整过的不会被改回。"),
        this));

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (auto mode = OtherAudioModes::fromRawValue(m_picker->itemData(index).toString())) {
            m_config.setOtherAudio(*mode);
        }
    });
    connect(&config, &AppConfig::otherAudioChanged, this, &OtherAudioRow::showMode);
    showMode();
}

void OtherAudioRow::showMode()
{
    m_picker->setCurrentIndex(m_picker->findData(OtherAudioModes::rawValue(m_config.otherAudio())));
}
