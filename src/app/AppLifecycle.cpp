#include "app/AppLifecycle.h"

#include "app/Clock.h"
#include "app/DictationSettings.h"
#include "app/HotkeySource.h"
#include "app/MainWindowPresenter.h"
#include "app/Overlay.h"
#include "app/PermissionsProbe.h"

#include <QSettings>

namespace {

const QString historyIntroKey = QStringLiteral("historyFeatureIntroVersion");
const QString polishIntroKey = QStringLiteral("polishFeatureIntroVersion");

} // namespace

AppLifecycle::AppLifecycle(LifecycleComponents components, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
{
    m_cleanupTimer.setInterval(defaultCleanupInterval);
    connect(&m_cleanupTimer, &QTimer::timeout, this, [this] { m_c.cleanupHistory(m_c.clock.now()); });
}

void AppLifecycle::start()
{
    m_cleanupTimer.start();

    m_c.hotkey.setChoice(m_c.settings.hotkey());
    const bool started = m_c.hotkey.start();
    const bool inputMonitoring = m_c.permissions.inputMonitoringAllowed();
    const bool configured = m_c.settings.isConfigured();

    if (configured && m_c.defaults.value(historyIntroKey, 0).toInt() < 1) {
        m_c.defaults.setValue(historyIntroKey, 1);
        QTimer::singleShot(0, this, [this] { present(AppSection::History); });
    }
    if (configured && m_c.defaults.value(polishIntroKey, 0).toInt() < 1) {
        m_c.defaults.setValue(polishIntroKey, 1);
        m_c.settings.setStatus(
            StatusLine::alert(QStringLiteral("新增轻度整理：请填写火山方舟 API Key；未填写时仍会使用原始识别文字。")));
        QTimer::singleShot(0, this, [this] { present(AppSection::Settings); });
    }
    m_c.defaults.sync();

    if (configured && started && inputMonitoring) {
        return;
    }
    if (!configured) {
        m_c.settings.setStatus(StatusLine::alert(QStringLiteral("请填写 API Key 并保存。")));
    } else if (inputMonitoring) {
        m_c.settings.setStatus(StatusLine::alert(QStringLiteral("快捷键监听未启动；请检查输入监控权限。")));
    } else {
        m_c.settings.setStatus(StatusLine::alert(QStringLiteral("请允许“输入监控”权限，然后退出并重新打开 App。")));
    }
    present(AppSection::Settings);
}

bool AppLifecycle::saveSettings()
{
    if (const ErrorDescription error = m_c.settings.save()) {
        m_c.settings.setStatus(StatusLine::alert(*error));
        m_c.overlay.show(OverlayPhase::error(*error), 3.0);
        return false;
    }
    m_c.hotkey.setChoice(m_c.settings.hotkey());
    m_c.hotkey.clearPressed();
    if (m_c.hotkey.start()) {
        m_c.settings.setStatus(StatusLine::info(
            QStringLiteral("已保存。") + HotkeyChoices::title(m_c.settings.hotkey()) + QStringLiteral("开始录音。")));
        m_c.overlay.show(OverlayPhase::success(QStringLiteral("设置已保存")), 1.5);
        return true;
    }
    m_c.settings.setStatus(
        StatusLine::alert(QStringLiteral("已保存，但快捷键监听未启动；请允许输入监控权限并重启 App。")));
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
    m_c.settings.setStatus(StatusLine::alert(QStringLiteral("已发起权限申请；授权后请重新打开 App。")));
}

void AppLifecycle::present(AppSection section)
{
    if (m_mainWindow) {
        m_mainWindow->present(section);
    }
}
