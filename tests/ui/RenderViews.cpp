// Draws every page of the main window and every phase of the overlay card to PNG files, so a
// reviewer can look at them: render_views <output folder>.
#include "../support/fakes/RecordingLoginAutostart.h"
#include "UiTestSupport.h"
#include "app/RecordingRetry.h"
#include "asr/DoubaoASRClient.h"
#include "config/AppConfig.h"
#include "history/HistoryStore.h"
#include "polish/ConservativePolishRule.h"
#include "polish/DoubaoPolishClient.h"
#include "ui/AppNavigation.h"
#include "ui/HistoryCard.h"
#include "ui/HistoryView.h"
#include "ui/HistoryWordAdder.h"
#include "ui/MainAppView.h"
#include "ui/MicrophoneSources.h"
#include "ui/OverlayController.h"
#include "ui/OverlayView.h"
#include "ui/SettingsView.h"
#include "vocabulary/VocabularyStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <cstdio>

namespace {

bool savePicture(const QPixmap& picture, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = picture.save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

void settle()
{
    QTest::qWait(150);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("VOXMERE_RENDER_DIR");
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: render_views <output folder>\n");
        return 2;
    }
    QDir().mkpath(folder);
    bool ok = true;

    // Overlay phases, one card each.
    const std::pair<const char*, OverlayPhase> phases[] = {
        {"overlay-recording", OverlayPhase::recording()},
        {"overlay-recordingLocked", OverlayPhase::recordingLocked()},
        {"overlay-transcribing-empty", OverlayPhase::transcribing(QString())},
        {"overlay-transcribing-partial", OverlayPhase::transcribing(QStringLiteral("明天下午三点在三楼会议室开会"))},
        {"overlay-success", OverlayPhase::success(QStringLiteral("已粘贴 12 个字"))},
        {"overlay-error", OverlayPhase::error(QStringLiteral("语音识别连接失败：服务器拒绝了请求，请检查 API Key "
                                                             "是否正确并稍后重试。"))},
        // A library's own English words after our Chinese: cut between words, never inside one.
        {"overlay-error-library",
         OverlayPhase::error(QStringLiteral("豆包连接失败：Connection refused by the remote host while opening the "
                                            "WebSocket handshake with openspeech.bytedance.com"))},
        {"overlay-cancelled", OverlayPhase::cancelled()},
    };
    OverlayModel model;
    OverlayView card(model);
    for (const auto& [name, phase] : phases) {
        model.setPhase(phase);
        ok = savePicture(card.grab(), folder, QString::fromUtf8(name)) && ok;
    }

    // Real models on throw-away files, filled with a few records of every kind.
    TemporarySettings file;
    RecordingSecretStore secrets;
    FakePermissionsProbe permissions;
    permissions.microphone = true;
    RecordingDiagnosticLog log;
    AppConfig config(file.settings(), secrets);
    config.setApiKey(QStringLiteral("example-speech-key"));
    config.setStatus(StatusLine::alert(QStringLiteral("已保存，但快捷键监听未启动：请按“全局快捷键设置”中的说明处理后再"
                                                      "保存一次，或在桌面的快捷键设置中绑定 voxmere --toggle。")));
    HistoryStore history(file.folder() + QStringLiteral("/history"), log);
    VocabularyStore vocabulary(file.settings(), log);
    vocabulary.replaceWithMultilineText(QStringLiteral("豆包\n火山方舟\nToDesk\n声笺"));
    AppNavigation navigation(file.settings());
    MainAppView::Actions actions;
    actions.onSave = [] { return true; };
    RecordingLoginAutostart autostart;
    autostart.enabled = true;
    actions.autostart = &autostart;
    MicrophoneSources microphones;
    microphones.setSources(
        {{QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"), QStringLiteral("内置音频 模拟立体声")},
         {QStringLiteral("alsa_input.usb-Rode_NT-USB-00.mono-fallback"), QStringLiteral("NT-USB 麦克风")}});
    config.setMicrophoneSource(QStringLiteral("alsa_input.usb-Rode_NT-USB-00.mono-fallback"));
    actions.microphones = &microphones;

    // Never started here; it only gives the history cards their 重新识别 button.
    DoubaoASRClient retryRecognizer(log);
    DoubaoPolishClient polisher;
    ConservativePolishRule polishRule;
    RecordingRetry retry(RetryComponents{retryRecognizer, polisher, polishRule, vocabulary, history, history, config,
                                         log, QString::fromLatin1(DoubaoPolishClient::chatCompletionsEndpoint)});

    MainAppView window(navigation, MainAppView::Models{config, history, vocabulary, permissions, &retry}, actions);
    window.resize(940, 700);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);

    navigation.setSelection(AppSection::History);
    settle();
    ok = savePicture(window.grab(), folder, QStringLiteral("main-history-empty")) && ok;

    const QDateTime now = QDateTime::currentDateTime();
    const QUuid failed = history.addRecording(QByteArray(3200, '\0'), 4.6, now.addSecs(-3600));
    history.fail(failed, QStringLiteral("豆包语音识别超时，请稍后再试。"), QString());
    const QUuid plain = history.addRecording(QByteArray(), 2.4, now.addSecs(-1800));
    history.complete(plain, QStringLiteral("明天开会"), QStringLiteral("明天开会"));
    const QUuid polished = history.addRecording(QByteArray(3200, '\0'), 65.4, now.addSecs(-600));
    history.complete(polished, QStringLiteral("嗯那个明天下午三点呃在三楼会议室开会"),
                     QStringLiteral("明天下午三点在三楼会议室开会。"));
    DictationLatency latency;
    latency.pressToFirstAudioMs = 38;
    latency.releaseToFinalMs = 640;
    latency.polishMs = 1150;
    latency.pasteMs = 24;
    history.setLatency(polished, latency);
    history.addRecording(QByteArray(3200, '\0'), 1.2, now);
    settle();
    ok = savePicture(window.grab(), folder, QStringLiteral("main-history")) && ok;
    if (auto* page = qobject_cast<HistoryView*>(window.detail())) {
        for (HistoryCard* historyCard : page->cards()) {
            if (historyCard->entry().id == polished) {
                historyCard->detailsButton()->click();
            }
        }
        settle();
        ok = savePicture(window.grab(), folder, QStringLiteral("main-history-details")) && ok;
        // 加入词库 with a word selected in the card's text, ready to be corrected.
        for (HistoryCard* historyCard : page->cards()) {
            if (historyCard->entry().id == polished) {
                historyCard->textLabel()->setSelection(6, 2);
                historyCard->wordAdder()->startButton()->click();
            }
        }
        settle();
        ok = savePicture(window.grab(), folder, QStringLiteral("main-history-add-word")) && ok;
    }

    navigation.setSelection(AppSection::Vocabulary);
    settle();
    ok = savePicture(window.grab(), folder, QStringLiteral("main-vocabulary")) && ok;

    navigation.setSelection(AppSection::Settings);
    settle();
    ok = savePicture(window.grab(), folder, QStringLiteral("main-settings")) && ok;
    if (auto* settings = qobject_cast<QScrollArea*>(window.detail())) {
        // The whole scrolling page at once.
        QWidget* page = settings->widget();
        page->resize(page->width(), page->sizeHint().height());
        ok = savePicture(page->grab(), folder, QStringLiteral("settings-full-page")) && ok;
    }

    // The card where it really appears: over the window, near the top of the screen.
    window.move(170, 80);
    OverlayController overlay;
    overlay.show(OverlayPhase::recordingLocked());
    (void)QTest::qWaitForWindowExposed(overlay.panel());
    settle();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        ok = savePicture(screen->grabWindow(0), folder, QStringLiteral("screen-with-overlay")) && ok;
    }
    return ok ? 0 : 1;
}
