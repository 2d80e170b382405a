#include "ui/TrayIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap drawnMicrophone(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(QColor(0x44, 0x44, 0x44), s * 0.09, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(QColor(0x44, 0x44, 0x44));
    painter.drawRoundedRect(QRectF(s * 0.36, s * 0.08, s * 0.28, s * 0.5), s * 0.14, s * 0.14);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(s * 0.22, s * 0.2, s * 0.56, s * 0.56), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(s * 0.5, s * 0.76), QPointF(s * 0.5, s * 0.92));
    return pixmap;
}

} // namespace

TrayIcon::TrayIcon(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
    buildMenu();
    m_tray.setContextMenu(&m_menu);
    m_tray.setToolTip(idleToolTip());
    m_tray.setIcon(idleStatusImage());
    // A left click opens the main window; the menu stays on the context click.
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_actions.openMainWindow) {
            m_actions.openMainWindow();
        }
    });
    m_tray.show();
}

void TrayIcon::buildMenu()
{
    const auto add = [this](const QString& title, const std::function<void()>& action, const QKeySequence& keys) {
        QAction* item = m_menu.addAction(title);
        item->setShortcut(keys);
        item->setShortcutVisibleInContextMenu(!keys.isEmpty());
        connect(item, &QAction::triggered, this, [action] {
            if (action) {
                action();
            }
        });
        return item;
    };

    QAction* about = m_menu.addAction(QStringLiteral("声笺输入法 1.0"));
    about->setEnabled(false);
    m_menu.addSeparator();
    add(QStringLiteral("打开主界面…"), m_actions.openMainWindow, {});
    add(QStringLiteral("再次粘贴上一条"), m_actions.pasteLast, {});
    m_menu.addSeparator();
    add(QStringLiteral("输入历史…"), m_actions.openHistory, QKeySequence(QStringLiteral("Ctrl+H")));
    add(QStringLiteral("常用词库…"), m_actions.openVocabulary, {});
    add(QStringLiteral("设置…"), m_actions.openSettings, QKeySequence(QStringLiteral("Ctrl+,")));
    add(QStringLiteral("申请系统权限"), m_actions.requestPermissions, {});
    m_menu.addSeparator();
    add(QStringLiteral("退出"), m_actions.quit, QKeySequence(QStringLiteral("Ctrl+Q")));
}

QString TrayIcon::idleToolTip() const
{
    return QStringLiteral("声笺输入法 — ") + m_hotkeyUsage + QStringLiteral("，Esc 取消");
}

void TrayIcon::setHotkeyUsage(const QString& usage)
{
    m_hotkeyUsage = usage;
    if (!m_recordingShown) {
        m_tray.setToolTip(idleToolTip());
    }
}

void TrayIcon::showIdle()
{
    m_recordingShown = false;
    m_tray.setIcon(idleStatusImage());
    m_tray.setToolTip(idleToolTip());
}

void TrayIcon::showRecording()
{
    m_recordingShown = true;
    m_tray.setIcon(recordingImage());
    m_tray.setToolTip(QStringLiteral("正在录音"));
}

QIcon TrayIcon::idleStatusImage()
{
    // Built afresh each time, so a logo that appears or changes is picked up.
    const QPixmap logo(QStringLiteral(":/AppLogo.png"));
    if (!logo.isNull()) {
        QIcon icon;
        for (int size : {19, 22, 24, 32, 38, 48}) {
            icon.addPixmap(logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        return icon;
    }
    QIcon icon;
    for (int size : {19, 22, 24, 32, 48}) {
        icon.addPixmap(drawnMicrophone(size));
    }
    return icon;
}

QIcon TrayIcon::recordingImage()
{
    QIcon icon;
    for (int size : {19, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        painter.setPen(QPen(QColor(0xE0, 0x30, 0x30), s * 0.08));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE0, 0x30, 0x30));
        painter.drawEllipse(QRectF(s * 0.26, s * 0.26, s * 0.48, s * 0.48));
        icon.addPixmap(pixmap);
    }
    return icon;
}
