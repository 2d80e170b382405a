#include "ui/HotkeySourcesSection.h"

#include "ui/UiStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

HotkeySources HotkeySources::fromReport(const HotkeyStartReport& report)
{
    HotkeySources sources;
    if (const std::optional<HotkeyStartReport::Entry> keyboard = report.find(HotkeySourceKind::Keyboard)) {
        sources.keyboardGrab = keyboard->reach.desktopKeys;
        sources.keyboardDevices = keyboard->reach.keyboardDevices;
    }
    sources.controlCommands = report.isListening(HotkeySourceKind::ControlCommands);
    if (const std::optional<HotkeyStartReport::Entry> portal = report.find(HotkeySourceKind::GlobalShortcutsPortal)) {
        const bool bound = portal->status == HotkeySource::Status::Listening;
        sources.portalKeyTaken = bound && portal->binding.keyTaken;
        sources.portal = bound && !sources.portalKeyTaken;
        sources.portalTrigger = bound ? portal->binding.trigger : QString();
    }
    return sources;
}

bool HotkeySources::hasGlobalSource() const
{
    // Under Wayland the X11 grab sees keys only while an XWayland window has the focus.
    const bool grabIsGlobal = keyboardGrab && session != Session::Wayland;
    return grabIsGlobal || keyboardDevices || portal;
}

QString HotkeySources::logLine() const
{
    QStringList active;
    if (keyboardGrab) {
        active.append(session == Session::Wayland ? QStringLiteral("xwayland-grab") : QStringLiteral("x11-grab"));
    }
    if (keyboardDevices) {
        active.append(QStringLiteral("evdev"));
    }
    if (controlCommands) {
        active.append(QStringLiteral("control-commands"));
    }
    if (portal) {
        active.append(QStringLiteral("portal"));
    }
    const QString sessionName = session == Session::X11       ? QStringLiteral("x11")
                                : session == Session::Wayland ? QStringLiteral("wayland")
                                                              : QStringLiteral("unknown");
    return QStringLiteral("hotkey sources session=%1 compositor=%2 active=%3 global=%4")
        .arg(sessionName, compositor.isEmpty() ? QStringLiteral("-") : compositor,
             active.isEmpty() ? QStringLiteral("-") : active.join(QLatin1Char(',')),
             hasGlobalSource() ? QStringLiteral("true") : QStringLiteral("false"));
}

HotkeySourcesSection::HotkeySourcesSection(std::function<void()> openControlCommandsHelp, QWidget* parent)
    : QGroupBox(QStringLiteral("快捷键来源"), parent)
{
    setObjectName(QStringLiteral("hotkeySourcesSection"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(8, 8, 8, 8);
    m_session = new QLabel(this);
    m_session->setObjectName(QStringLiteral("hotkeySession"));
    column->addWidget(m_session);
    m_sources = UiStyle::helpText(QString(), this);
    m_sources->setObjectName(QStringLiteral("hotkeySourceList"));
    column->addWidget(m_sources);
    m_portalKeyTaken = UiStyle::helpText(portalKeyTakenText(), this);
    m_portalKeyTaken->setObjectName(QStringLiteral("portalKeyTaken"));
    column->addWidget(m_portalKeyTaken);
    m_advice = UiStyle::helpText(adviceText(), this);
    m_advice->setObjectName(QStringLiteral("hotkeyBindingAdvice"));
    m_advice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_advice);
    m_help = new QPushButton(QStringLiteral("查看设置方法"), this);
    m_help->setObjectName(QStringLiteral("controlCommandsHelp"));
    column->addWidget(m_help, 0, Qt::AlignLeft);
    connect(m_help, &QPushButton::clicked, this, [open = std::move(openControlCommandsHelp)] {
        if (open) {
            open();
        }
    });
    showSources({});
}

void HotkeySourcesSection::showSources(const HotkeySources& sources)
{
    m_session->setText(sessionText(sources));
    m_sources->setText(sourcesText(sources));
    m_portalKeyTaken->setVisible(sources.portalKeyTaken);
    const bool advise = sources.session == HotkeySources::Session::Wayland && !sources.hasGlobalSource();
    m_advice->setVisible(advise);
    m_help->setVisible(advise);
}

QString HotkeySourcesSection::sessionText(const HotkeySources& sources)
{
    switch (sources.session) {
    case HotkeySources::Session::X11:
        return QStringLiteral("桌面会话：X11");
    case HotkeySources::Session::Wayland:
        return sources.compositor.isEmpty() ? QStringLiteral("桌面会话：Wayland")
                                            : QStringLiteral("桌面会话：Wayland（%1）").arg(sources.compositor);
    case HotkeySources::Session::Unknown:
        break;
    }
    return QStringLiteral("桌面会话：未知");
}

QString HotkeySourcesSection::sourcesText(const HotkeySources& sources)
{
    QStringList active;
    if (sources.keyboardGrab) {
        active.append(sources.session == HotkeySources::Session::Wayland
                          ? QStringLiteral("键盘抓取（仅 XWayland 窗口）")
                          : QStringLiteral("键盘抓取（X11）"));
    }
    if (sources.keyboardDevices) {
        active.append(QStringLiteral("键盘设备（input 组）"));
    }
    if (sources.portal) {
        active.append(sources.portalTrigger.isEmpty()
                          ? QStringLiteral("桌面全局快捷键门户")
                          : QStringLiteral("桌面全局快捷键门户（%1）").arg(sources.portalTrigger));
    }
    if (sources.controlCommands) {
        active.append(QStringLiteral("控制命令"));
    }
    return QStringLiteral("可用的快捷键来源：") +
           (active.isEmpty() ? QStringLiteral("无") : active.join(QStringLiteral("、")));
}

QString HotkeySourcesSection::adviceText()
{
    return QStringLiteral(
        "在这个 Wayland 会话中，声笺输入法看不到你在其他程序里按下的快捷键。请在桌面的快捷键设置中绑定命令 "
        "voxmere --toggle（按一下开始，再按一下结束）；想按住说话，就让按下时执行 voxmere --press，"
        "松开时执行 voxmere --release。做法见帮助页“用桌面自带的快捷键控制录音”一节。");
}

QString HotkeySourcesSection::portalKeyTakenText()
{
    return QStringLiteral("桌面已登记快捷键“声笺输入法：录音”，但它的按键已被另一个快捷键占用，所以按下时不会开始录音。"
                          "请在系统设置的“快捷键”中为它另选一个按键。");
}
