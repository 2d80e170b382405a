#include "ui/TextSettingsSection.h"

#include "app/OutsideText.h"
#include "config/TextSettings.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int pickerWidth = 190;
constexpr OutputScript scripts[]{OutputScript::Simplified, OutputScript::TraditionalTaiwan,
                                 OutputScript::TraditionalHongKong};

} // namespace

TextSettingsSection::TextSettingsSection(TextSettings& settings, Unavailable unavailable, QWidget* parent)
    : QGroupBox(QStringLiteral("输出文字"), parent)
    , m_settings(settings)
    , m_unavailable(std::move(unavailable))
{
    setObjectName(QStringLiteral("textSettings"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(8, 8, 8, 8);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("文字")));
    row->addStretch(1);
    m_script = new QComboBox(this);
    m_script->setObjectName(QStringLiteral("outputScript"));
    m_script->setFixedWidth(pickerWidth);
    for (OutputScript script : scripts) {
        m_script->addItem(OutputScripts::label(script), OutputScripts::key(script));
    }
    row->addWidget(m_script);
    column->addLayout(row);
    column->addWidget(UiStyle::helpText(
        QStringLiteral("识别和整理完成后，用 OpenCC 按词语转换为所选文字；常用词按你写下的样子提供给语音识别。"),
        this));
    m_problem = UiStyle::helpText(QString(), this);
    m_problem->setObjectName(QStringLiteral("outputScriptProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    column->addWidget(m_problem);

    connect(m_script, &QComboBox::activated, this, [this](int index) {
        m_settings.setOutputScript(OutputScripts::fromKey(m_script->itemData(index).toString()));
    });
    connect(&m_settings, &TextSettings::outputScriptChanged, this, &TextSettingsSection::showScript);
    showScript();
}

void TextSettingsSection::showScript()
{
    const OutputScript script = m_settings.outputScript();
    m_script->setCurrentIndex(m_script->findData(OutputScripts::key(script)));
    const QString reason = m_unavailable ? m_unavailable(script) : QString();
    if (reason.isEmpty()) {
        m_problem->hide();
        return;
    }
    m_problem->setText(QStringLiteral("找不到 OpenCC 的转换词典，文字将不作转换，按简体输出。（%1）")
                           .arg(OutsideText::serviceWords(reason)));
    UiStyle::setTextColor(*m_problem, QColor(0xc0, 0x39, 0x2b));
    m_problem->show();
}
