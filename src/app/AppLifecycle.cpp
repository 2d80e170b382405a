#include "app/AppLifecycle.h"

#include "app/Clock.h"
#include "app/CompositeHotkeySource.h"
#include "app/DictationSettings.h"
#include "app/MainWindowPresenter.h"
#include "app/Overlay.h"
#include "app/PermissionsProbe.h"

#include <QSettings>
#include <QStringList>

namespace {

const QString historyIntroKey = QStringLiteral("historyFeatureIntroVersion");
const QString polishIntroKey = QStringLiteral("polishFeatureIntroVersion");

// What the hotkey messages are about: the control commands always work and a portal answers
// later, so neither may hide a keyboard that cannot be heard.
bool keyboardListening(const HotkeyStartReport& report)
{
    return report.isListening(HotkeySourceKind::Keyboard);
}

} // namespace

AppLifecycle::AppLifecycle(LifecycleComponents components, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
{
    m_cleanupTimer.setInterval(defaultCleanupInterval);
    connect(&m_cleanupTimer, &QTimer::timeout, this, [this] { m_c.cleanupHistory(m_c.clock.now()); });
}

AppLifecycle::StartWindow AppLifecycle::start(StartMode mode)
{
    m_cleanupTimer.start();

    const bool started = keyboardListening(m_c.hotkey.start(m_c.settings.hotkey()));
    const bool inputMonitoring = m_c.permissions.inputMonitoringAllowed();
    const bool configured = m_c.settings.isConfigured();

    // Both introductions are one showing: the polish step's page when it is new (its status line
    // says what is new), else the history's.
    StartWindow window{mode == StartMode::Interactive, std::nullopt};
    if (configured && m_c.defaults.value(historyIntroKey, 0).toInt() < 1) {
        m_c.defaults.setValue(historyIntroKey, 1);
        window = {true, AppSection::History};
    }
    if (configured && m_c.defaults.value(polishIntroKey, 0).toInt() < 1) {
        m_c.defaults.setValue(polishIntroKey, 1);
        m_c.settings.setStatus(
            StatusLine::alert(QStringLiteral("新增轻度整理：请填写火山方舟 API Key；未填写时仍会使用原始识别文字。")));
        window = {true, AppSection::Settings};
    }
    m_c.defaults.sync();

    if (configured && started && inputMonitoring) {
        // A start by hand shows the window anyway, and the settings page lists what is missing.
        // A quiet start has to open it itself, or a missing permission goes unnoticed until the
        // first dictation fails.
        if (mode == StartMode::Background) {
            QStringList missing;
            if (!m_c.permissions.microphoneAuthorized()) {
                missing << QStringLiteral("麦克风");
            }
            if (!m_c.permissions.accessibilityTrusted()) {
                missing << QStringLiteral("模拟按键（自动粘贴）");
            }
            if (!missing.isEmpty()) {
                m_c.settings.setStatus(StatusLine::alert(QStringLiteral("缺少所需权限：") +
                                                         missing.join(QStringLiteral("、")) +
                                                         QStringLiteral("。请查看“系统权限”中的说明。")));
                window = {true, AppSection::Settings};
            }
        }
        return window;
    }
    if (!configured) {
        m_c.settings.setStatus(StatusLine::alert(m_c.settings.credentialKind() == SpeechCredentialKind::appKey
                                                     ? QStringLiteral("请填写 APP ID 和 Access Token 并保存。")
                                                     : QStringLiteral("请填写 API Key 并保存。")));
    } else if (inputMonitoring) {
        m_c.settings.setStatus(
            StatusLine::alert(QStringLiteral("快捷键监听未启动；请查看“系统权限”中“全局快捷键”一项。")));
    } else {
        m_c.settings.setStatus(StatusLine::alert(QStringLiteral(
            "快捷键监听未启动：请按“全局快捷键设置”中的说明处理，或在桌面的快捷键设置中绑定 voxmere --toggle。")));
    }
    return {true, AppSection::Settings};
}

bool AppLifecycle::saveSettings()
{
    if (const ErrorDescription error = m_c.settings.save()) {
        m_c.settings.setStatus(StatusLine::alert(*error));
        m_c.overlay.show(OverlayPhase::error(*error), 3.0);
        return false;
    }
    m_c.hotkey.clearPressed();
    if (keyboardListening(m_c.hotkey.start(m_c.settings.hotkey()))) {
        m_c.settings.setStatus(StatusLine::info(
            QStringLiteral("已保存。") + HotkeyChoices::title(m_c.settings.hotkey()) + QStringLiteral("开始录音。")));
        m_c.overlay.show(OverlayPhase::success(QStringLiteral("设置已保存")), 1.5);
        return true;
    }
    m_c.settings.setStatus(
        StatusLine::alert(QStringLiteral("已保存，但快捷键监听未启动：请按“全局快捷键设置”中的说明处理后再保存一次，或"
                                         "在桌面的快捷键设置中绑定 voxmere --toggle。")));
    return false;
}

void AppLifecycle::showTryHint()
{
    m_c.settings.setStatus(StatusLine::info(QStringLiteral("保存后，关闭此窗口，") +
                                            HotkeyChoices::title(m_c.settings.hotkey()) +
                                            QStringLiteral("开始录音。")));
}

void AppLifecycle::requestPermissions()
{
    // A Linux desktop has no prompt to raise: say what is there and, for what is not, where to
    // act, without claiming that anything was requested.
    QStringList missing;
    if (!m_c.permissions.microphoneAuthorized()) {
        missing << QStringLiteral("麦克风（请连接麦克风，并在声音设置中确认有可用的输入设备）");
    }
    if (!m_c.permissions.accessibilityTrusted()) {
        missing << QStringLiteral("模拟按键（见“模拟按键设置”）");
    }
    if (!m_c.permissions.inputMonitoringAllowed()) {
        missing << QStringLiteral("全局快捷键（见“全局快捷键设置”）");
    }
    if (missing.isEmpty()) {
        m_c.settings.setStatus(StatusLine::info(QStringLiteral("所需权限均已具备，无需操作。")));
        return;
    }
    m_c.settings.setStatus(StatusLine::alert(QStringLiteral("尚未具备：") + missing.join(QStringLiteral("、")) +
                                             QStringLiteral("。Linux 不会弹出授权窗口，请按说明处理。")));
}

void AppLifecycle::present(AppSection section)
{
    if (m_mainWindow) {
        m_mainWindow->present(section);
    }
}
