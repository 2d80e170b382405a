#include "app/HotkeyConflicts.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace {

const QByteArray triggerSection = QByteArrayLiteral("[Hotkey/TriggerKeys]");

// fcitx5's keys when its configuration names none.
QStringList builtInTriggerKeys()
{
    return {QStringLiteral("Control+space"), QStringLiteral("Zenkaku_Hankaku"), QStringLiteral("Hangul")};
}

// The chord's keys as the user reads them, e.g. "Ctrl + 空格".
QString chordName(HotkeyChoice choice)
{
    return HotkeyChoices::title(choice).mid(QStringLiteral("按住 ").size());
}

// The modifiers of a chord choice in fcitx5's spelling; nothing for the single keys.
std::optional<QSet<QString>> chordModifiers(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::AltSpace:
        return QSet<QString>{QStringLiteral("alt")};
    case HotkeyChoice::ControlSpace:
        return QSet<QString>{QStringLiteral("control")};
    case HotkeyChoice::SuperShiftSpace:
        return QSet<QString>{QStringLiteral("super"), QStringLiteral("shift")};
    case HotkeyChoice::RightSuper:
    case HotkeyChoice::RightAlt:
        break;
    }
    return std::nullopt;
}

} // namespace

namespace HotkeyConflicts {

QString defaultFcitx5ConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/fcitx5/config");
}

QStringList fcitx5TriggerKeys(const QByteArray& config)
{
    bool sectionSeen = false;
    bool inSection = false;
    QStringList keys;
    for (const QByteArray& rawLine : config.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) {
            continue;
        }
        if (line.startsWith('[')) {
            inSection = line == triggerSection;
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inSection || equals < 0 || keys.size() >= maxTriggerKeys) {
            continue;
        }
        QByteArray value = line.mid(equals + 1).trimmed();
        // fcitx5 quotes a value only when it has to; a key never needs it, but accept it.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.mid(1, value.size() - 2);
        }
        if (!value.isEmpty() && value.size() <= maxKeyLength) {
            keys.append(QString::fromUtf8(value));
        }
    }
    return sectionSeen ? keys : builtInTriggerKeys();
}

std::optional<QStringList> readFcitx5TriggerKeys(const QString& path)
{
    // A FIFO or a device at that path would block the read: only a regular file is opened.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > maxConfigBytes) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray content = file.read(maxConfigBytes + 1);
    if (content.size() > maxConfigBytes) {
        return std::nullopt;
    }
    return fcitx5TriggerKeys(content);
}

bool isChord(HotkeyChoice choice, const QString& fcitx5Key)
{
    const std::optional<QSet<QString>> wanted = chordModifiers(choice);
    if (!wanted) {
        return false;
    }
    QStringList parts = fcitx5Key.toLower().split(QLatin1Char('+'));
    if (parts.size() < 2 || parts.takeLast().trimmed() != QStringLiteral("space")) {
        return false;
    }
    QSet<QString> modifiers;
    for (const QString& part : parts) {
        const QString name = part.trimmed();
        modifiers.insert(name == QStringLiteral("ctrl") ? QStringLiteral("control") : name);
    }
    return modifiers == *wanted;
}

QString warning(HotkeyChoice choice, const std::optional<QStringList>& fcitx5Triggers)
{
    if (!chordModifiers(choice)) {
        return {};
    }
    const QString keys = chordName(choice);
    if (fcitx5Triggers) {
        for (const QString& trigger : *fcitx5Triggers) {
            if (isChord(choice, trigger)) {
                return QStringLiteral("fcitx5 的“切换输入法”快捷键也是 %1，按下时会先被输入法拦下。请在 fcitx5 "
                                      "配置中换掉它，或选择其他录音快捷键。")
                    .arg(keys);
            }
        }
    }
    switch (choice) {
    case HotkeyChoice::ControlSpace:
        return fcitx5Triggers
                   ? QStringLiteral("注意：IBus 等输入法常用 Ctrl + 空格 切换输入法；如果按下后输入法随之切换，"
                                    "请在输入法设置中换掉它，或选择其他录音快捷键。")
                   : QStringLiteral("注意：Ctrl + 空格 常是 fcitx5 和 IBus 切换输入法的快捷键；如果按下后输入"
                                    "法随之切换，请在输入法设置中换掉它，或选择其他录音快捷键。");
    case HotkeyChoice::AltSpace:
        return QStringLiteral("注意：许多桌面用 Alt + 空格 打开窗口菜单；如果按下后弹出窗口菜单，请在桌面的快捷键设置"
                              "中换掉它，或选择其他录音快捷键。");
    case HotkeyChoice::SuperShiftSpace:
    case HotkeyChoice::RightSuper:
    case HotkeyChoice::RightAlt:
        break;
    }
    return {};
}

} // namespace HotkeyConflicts
