#include "ui/SettingsFooter.h"

#include "config/AppConfig.h"
#include "ui/OverlayPresentation.h"
#include "ui/UiStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsFooter::SettingsFooter(AppConfig& config, std::function<bool()> onSave, std::function<void()> onTry,
                               QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_onSave(std::move(onSave))
    , m_onTry(std::move(onTry))
    , m_confirmationReset(this)
{
    setObjectName(QStringLiteral("settingsFooter"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 10, 24, 12);
    column->addLayout(row);

    m_status = UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, this);
    m_status->setObjectName(QStringLiteral("statusMessage"));
    m_status->setWordWrap(true);
    row->addWidget(m_status, 1);
    auto* tryButton = new QPushButton(QStringLiteral("怎么测试"), this);
    connect(tryButton, &QPushButton::clicked, this, [this] {
        if (m_onTry) {
            m_onTry();
        }
    });
    row->addWidget(tryButton);
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setDefault(true);
    UiStyle::makeProminent(*m_save);
    connect(m_save, &QPushButton::clicked, this, &SettingsFooter::save);
    row->addWidget(m_save);

    m_confirmationReset.setObjectName(QStringLiteral("saveConfirmationReset"));
    m_confirmationReset.setSingleShot(true);
    m_confirmationReset.setInterval(defaultSaveConfirmation);
    connect(&m_confirmationReset, &QTimer::timeout, this, [this] { setSavedConfirmation(false); });

    connect(&m_config, &AppConfig::statusMessageChanged, this, &SettingsFooter::showStatus);
    showStatus();
}

void SettingsFooter::showStatus()
{
    const StatusLine status = m_config.status();
    m_status->setText(status.text);
    UiStyle::setTextColor(*m_status, status.severity == StatusLine::Severity::Alert ? AccentColors::red()
                                                                                    : UiStyle::secondaryColor());
    Q_EMIT statusShown();
}

void SettingsFooter::save()
{
    const bool saved = m_onSave ? m_onSave() : false;
    setSavedConfirmation(saved);
    if (saved) {
        m_confirmationReset.start();
    }
    Q_EMIT saveTried();
}

void SettingsFooter::setSavedConfirmation(bool confirmed)
{
    // Disabled while confirmed, so neither a click nor Return saves twice within the delay.
    m_save->setText(confirmed ? QStringLiteral("已保存 ✓") : QStringLiteral("保存"));
    m_save->setEnabled(!confirmed);
}
