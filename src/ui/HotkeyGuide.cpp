#include "ui/HotkeyGuide.h"

#include "app/HotkeyConflicts.h"
#include "ui/OverlayPresentation.h"
#include "ui/UiStyle.h"

#include <QLabel>
#include <QVBoxLayout>

HotkeyGuide::HotkeyGuide(QString fcitx5ConfigPath, QWidget* parent)
    : QWidget(parent)
    , m_fcitx5ConfigPath(std::move(fcitx5ConfigPath))
    , m_help(UiStyle::helpText(QString(), this))
    , m_warning(UiStyle::helpText(QString(), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_help->setObjectName(QStringLiteral("hotkeyHelp"));
    column->addWidget(m_help);
    m_warning->setObjectName(QStringLiteral("hotkeyWarning"));
    UiStyle::setTextColor(*m_warning, AccentColors::red());
    m_warning->hide();
    column->addWidget(m_warning);
}

void HotkeyGuide::showChoices(HotkeyChoice saved, HotkeyChoice picked)
{
    QString help = HotkeyChoices::gestureHelp(saved);
    if (picked != saved) {
        help += QStringLiteral("\n保存后改用“") + HotkeyChoices::title(picked) + QStringLiteral("”。");
    }
    m_help->setText(help);

    // The file is read when the pick changes, not on every save or redraw.
    if (m_warnedFor != picked) {
        m_warnedFor = picked;
        const std::optional<QStringList> triggers =
            m_fcitx5ConfigPath.isEmpty() ? std::nullopt : HotkeyConflicts::readFcitx5TriggerKeys(m_fcitx5ConfigPath);
        const QString warning = HotkeyConflicts::warning(picked, triggers);
        m_warning->setText(warning);
        m_warning->setVisible(!warning.isEmpty());
    }
}
