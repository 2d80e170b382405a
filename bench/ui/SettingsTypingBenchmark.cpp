// Typing into the settings page with the real permission probe behind it: the GUI time each key
// costs, how far any group moves, and how many probes the typing causes. The floor is the same
// typing into a bare line edit in the same run. Prints one JSON object.
#include "audio/PulseMicrophonePermission.h"
#include "config/AppConfig.h"
#include "config/SecretStore.h"
#include "permissions/LinuxPermissionsProbe.h"
#include "ui/SecretField.h"
#include "ui/SettingsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

class MemorySecrets : public SecretStore {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    std::optional<KeychainError> save(const QString&, const QString&) override { return std::nullopt; }
};

// The real probe, counted.
class CountingProbe : public PermissionsProbe {
public:
    explicit CountingProbe(PermissionsProbe& real)
        : m_real(real)
    {
    }
    bool microphoneAuthorized() const override { return ++count, m_real.microphoneAuthorized(); }
    bool accessibilityTrusted() const override { return ++count, m_real.accessibilityTrusted(); }
    bool inputMonitoringAllowed() const override { return ++count, m_real.inputMonitoringAllowed(); }
    mutable std::atomic<int> count = 0;

private:
    PermissionsProbe& m_real;
};

const QString typed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");

// Milliseconds of GUI time per key: the key event and everything it posts.
QList<double> typeInto(QLineEdit& edit)
{
    QList<double> perKey;
    for (const QChar c : typed) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&edit, c.toLatin1());
        QCoreApplication::processEvents();
        perKey.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return perKey;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}

QList<QRect> groupGeometry(SettingsView& view)
{
    QList<QRect> result;
    for (QGroupBox* box : view.widget()->findChildren<QGroupBox*>()) {
        result.append(QRect(box->mapTo(view.widget(), QPoint(0, 0)), box->size()));
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
    MemorySecrets secrets;
    AppConfig config(settings, secrets);
    SoundServerConnection soundServer;
    PulseMicrophonePermission microphone(soundServer);
    LinuxPermissionsProbe real(microphone);
    CountingProbe probe(real);

    // Floor: a bare line edit in a window of its own.
    QLineEdit bare;
    bare.resize(400, 30);
    bare.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&bare));
    const QList<double> floorKeys = typeInto(bare);

    SettingsView view(config, probe, SettingsActions{});
    view.resize(640, 900);
    QSignalSpy shown(&view, &SettingsView::permissionsShown);
    view.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&view));
    shown.wait(5000);
    QCoreApplication::processEvents();
    const int probesBefore = probe.count;
    const QList<QRect> before = groupGeometry(view);

    QList<double> keys;
    int moved = 0;
    for (QLineEdit* edit : {view.apiKeyField()->edit(), view.arkAPIKeyField()->edit(), view.resourceIDEdit(),
                            view.endpointEdit(), view.arkModelIDEdit()}) {
        edit->setFocus();
        keys += typeInto(*edit);
        const QList<QRect> after = groupGeometry(view);
        for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i) {
            moved = std::max(
                {moved, std::abs(after[i].top() - before[i].top()), std::abs(after[i].height() - before[i].height())});
        }
    }
    QTest::qWait(100);

    QJsonObject result{
        {QStringLiteral("keys"), static_cast<int>(keys.size())},
        {QStringLiteral("settings_key_ms"), median(keys)},
        {QStringLiteral("settings_key_max_ms"), *std::max_element(keys.begin(), keys.end())},
        {QStringLiteral("bare_key_ms"), median(floorKeys)},
        {QStringLiteral("group_moved_px"), moved},
        {QStringLiteral("probes_while_typing"), probe.count - probesBefore},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
