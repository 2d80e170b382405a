#include "ui/RecordingEndsSection.h"

#include "app/RecordingEndRule.h"
#include "config/AppConfig.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A label on the left and its picker at the right edge, as the page's other pickers stand.
void addPickerRow(QVBoxLayout& column, const QString& label, QComboBox& picker, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    row->addStretch(1);
    picker.setFixedWidth(190);
    row->addWidget(&picker);
    column.addLayout(row);
}

void selectData(QComboBox& box, int value)
{
    const int index = box.findData(value);
    if (index >= 0 && index != box.currentIndex()) {
        box.setCurrentIndex(index);
    }
}

} // namespace

RecordingEndsSection::RecordingEndsSection(AppConfig& config, QWidget* parent)
    : QGroupBox(QStringLiteral("录音结束"), parent)
    , m_config(config)
    , m_limit(new QComboBox(this))
    , m_silence(new QComboBox(this))
{
    setObjectName(QStringLiteral("recordingEndsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);

    for (const int minutes : {1, 2, 5, 10, 15, 20, 30}) {
        m_limit->addItem(QStringLiteral("%1 分钟").arg(minutes), minutes);
    }
    m_limit->setToolTip(QStringLiteral("录音到达上限时自动结束并照常识别；结束前 30 秒卡片会提示。"));
    addPickerRow(*column, QStringLiteral("录音时长上限"), *m_limit, this);

    m_silence->addItem(QStringLiteral("关闭"), 0);
    for (int seconds = RecordingEndRule::minimumSilenceSeconds; seconds <= RecordingEndRule::maximumSilenceSeconds;
         ++seconds) {
        m_silence->addItem(QStringLiteral("%1 秒").arg(seconds), seconds);
    }
    m_silence->setToolTip(
        QStringLiteral("按一下开始的录音，说完话后静音达到这个时长便自动结束并识别；静音检测只在本机进行。"));
    addPickerRow(*column, QStringLiteral("静音自动结束"), *m_silence, this);

    auto* note =
        UiStyle::styledLabel(QStringLiteral("静音自动结束只用于按一下开始的录音；开口说话之前的静音不会结束录音。"),
                             UiStyle::TextStyle::Caption, QFont::Normal, this);
    note->setWordWrap(true);
    UiStyle::setTextColor(*note, UiStyle::secondaryColor());
    column->addWidget(note);

    showConfig();
    connect(m_limit, &QComboBox::currentIndexChanged, this,
            [this] { m_config.setRecordingLimitMinutes(m_limit->currentData().toInt()); });
    connect(m_silence, &QComboBox::currentIndexChanged, this,
            [this] { m_config.setSilenceAutoEndSeconds(m_silence->currentData().toInt()); });
    connect(&m_config, &AppConfig::recordingEndsChanged, this, &RecordingEndsSection::showConfig);
}

void RecordingEndsSection::showConfig()
{
    // A limit from the file that the list does not offer is shown as it is.
    const int minutes = m_config.recordingLimitMinutes();
    if (m_limit->findData(minutes) < 0) {
        m_limit->addItem(QStringLiteral("%1 分钟").arg(minutes), minutes);
    }
    selectData(*m_limit, minutes);
    selectData(*m_silence, m_config.silenceAutoEndSeconds());
}
