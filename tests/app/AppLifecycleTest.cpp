/*
 * Runs AppLifecycle over fakes and checks what the user gets from a start, a save, a permission
 * request, the try hint and the cleanup timer. The fixture builds the settings store, the
 * coordinator and then the lifecycle, and the last two share the same fakes, so a signal given to
 * the fake keyboard reaches the coordinator. Tests prepare the fakes first, call the lifecycle
 * next, and then read the status line, the overlay, the keyboard counts and the returned window.
 * start() only tells its caller which window and page to show. Parameterized suites cover the
 * combinations of missing permissions and a monitor that did not start.
 */
#include "app/AppLifecycle.h"

#include "app/AppCoordinator.h"
#include "support/fakes/FakePermissionsProbe.h"
#include "support/fakes/ManualClock.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

class LifecycleTest : public ::testing::Test, protected CoordinatorFakes {
protected:
    // Declared before defaults so that it is destroyed after it: QSettings writes pending changes
    // in its destructor and needs the directory to be there still.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    FakePermissionsProbe probe;
    // The time handed to the cleanup callback, one entry per run.
    QList<QDateTime> cleanups;
    std::unique_ptr<AppCoordinator> coordinator;
    // Works on *defaults by reference, since a QSettings cannot be copied; declared last, it is
    // destroyed before the store and the coordinator.
    std::unique_ptr<AppLifecycle> lifecycle;

    void SetUp() override
    {
        // Every permission granted unless a case says otherwise.
        probe.microphone = true;
        probe.accessibility = true;
        probe.inputMonitoring = true;
        // An INI file in the temporary directory keeps the run away from the user's own settings.
        // gtest builds a new fixture for each test, so a test begins with no introduction version
        // stored.
        defaults = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
        coordinator = std::make_unique<AppCoordinator>(components());
        coordinator->setMainWindow(&mainWindow);
        // The lifecycle is not given the coordinator. The two meet only through what they share,
        // such as the hotkey.
        lifecycle = std::make_unique<AppLifecycle>(LifecycleComponents{
            settings, *defaults, hotkey, probe, overlay, clock, [this](const QDateTime& now) { cleanups << now; }});
        lifecycle->setMainWindow(&mainWindow);
    }

    // What the start asks its caller to show; the lifecycle itself shows nothing at start.
    AppLifecycle::StartWindow startAndSettle(AppLifecycle::StartMode mode = AppLifecycle::StartMode::Interactive)
    {
        const AppLifecycle::StartWindow window = lifecycle->start(mode);
        // Queued work gets its turn before the check, so a window raised from a posted event would
        // be noticed too.
        QCoreApplication::processEvents();
        EXPECT_TRUE(mainWindow.presented.isEmpty()) << "the start raised the window itself";
        return window;
    }
};

// Without a key the request for it comes first and the introductions wait. Their versions must
// stay unwritten, or the first configured start would take them as already shown.
TEST_F(LifecycleTest, FirstLaunchWithoutKeyAsksForItAndWritesNoIntroduction)
{
    settings.configured = false;
    const AppLifecycle::StartWindow window = startAndSettle();

    EXPECT_FALSE(defaults->contains(QStringLiteral("historyFeatureIntroVersion")));
    EXPECT_FALSE(defaults->contains(QStringLiteral("polishFeatureIntroVersion")));
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("请填写 API Key 并保存。"));
    EXPECT_EQ(window, (AppLifecycle::StartWindow{true, AppSection::Settings}));
}

// Both introductions are due at the first configured start: one showing, on the settings page
// that says what is new, instead of the window raised once for each.
TEST_F(LifecycleTest, FirstConfiguredLaunchIntroducesBothFeaturesInOneShowingOnSettings)
{
    // Neither version key is in the new store, so both introductions count as due.
    const AppLifecycle::StartWindow window = startAndSettle();

    EXPECT_EQ(defaults->value(QStringLiteral("historyFeatureIntroVersion")).toInt(), 1);
    EXPECT_EQ(defaults->value(QStringLiteral("polishFeatureIntroVersion")).toInt(), 1);
    // With both due, the one status line carries the text on polishing, and the page is Settings
    // rather than History.
    EXPECT_EQ(settings.statusMessage(),
              QStringLiteral("新增轻度整理：请填写火山方舟 API Key；未填写时仍会使用原始识别文字。"));
    EXPECT_EQ(window, (AppLifecycle::StartWindow{true, AppSection::Settings}));
}

// The history introduction sets no status message; the page it opens is the whole introduction.
// Its version is still written, so it will not be due again.
TEST_F(LifecycleTest, OnlyTheHistoryIntroductionDueShowsTheHistory)
{
    defaults->setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
    const AppLifecycle::StartWindow window = startAndSettle();

    EXPECT_EQ(defaults->value(QStringLiteral("historyFeatureIntroVersion")).toInt(), 1);
    EXPECT_TRUE(settings.statusHistory.isEmpty());
    EXPECT_EQ(window, (AppLifecycle::StartWindow{true, AppSection::History}));
}

TEST_F(LifecycleTest, LaterLaunchWithEverythingReadyChangesNothing)
{
    defaults->setValue(QStringLiteral("historyFeatureIntroVersion"), 1);
    defaults->setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
    const AppLifecycle::StartWindow window = startAndSettle();

    EXPECT_TRUE(settings.statusHistory.isEmpty());
    // The window comes up on the page chosen last.
    EXPECT_EQ(window, (AppLifecycle::StartWindow{true, std::nullopt}));
    // The monitor is started once, with the choice from the settings, even when the start has
    // nothing to tell.
    EXPECT_EQ(keyboard.startCount, 1);
    EXPECT_EQ(keyboard.choices, QList<HotkeyChoice>{HotkeyChoice::RightSuper});
}

// One combination of monitor result and input permission, with the message it must lead to.
struct ReadinessRow {
    // Becomes the last part of the test name, where gtest accepts only letters, digits and
    // underscores and wants no duplicates.
    const char* name;
    bool started;
    bool inputMonitoring;
    const char* expectedStatus;
};

// Takes the fixture from LifecycleTest and adds the row, so SetUp() has already granted every
// permission when the test body changes some of them.
class ReadinessTest : public LifecycleTest, public ::testing::WithParamInterface<ReadinessRow> {};

TEST_P(ReadinessTest, TellsWhyTheHotkeyIsNotReadyAndShowsSettings)
{
    // Marks both introductions as shown; one still due would put its own text in the status line
    // this test reads.
    defaults->setValue(QStringLiteral("historyFeatureIntroVersion"), 1);
    defaults->setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
    keyboard.startResult = GetParam().started ? HotkeySource::Status::Listening : HotkeySource::Status::Unavailable;
    probe.inputMonitoring = GetParam().inputMonitoring;
    const AppLifecycle::StartWindow window = startAndSettle();

    EXPECT_EQ(settings.statusMessage(), QString::fromUtf8(GetParam().expectedStatus));
    EXPECT_EQ(window, (AppLifecycle::StartWindow{true, AppSection::Settings}));
}

// The permission decides the text before the start result does. With the permission there and the
// start failed (false, true) the message points to the permissions page; without the permission it
// names the setup steps and the toggle command, whether the monitor started (true, false) or not
// (false, false).
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadinessTest,
    ::testing::Values(
        ReadinessRow{"monitorDidNotStart", false, true, "快捷键监听未启动；请查看“系统权限”中“全局快捷键”一项。"},
        ReadinessRow{
            "noInputMonitoring", true, false,
            "快捷键监听未启动：请按“全局快捷键设置”中的说明处理，或在桌面的快捷键设置中绑定 voxmere --toggle。"},
        ReadinessRow{
            "neither", false, false,
            "快捷键监听未启动：请按“全局快捷键设置”中的说明处理，或在桌面的快捷键设置中绑定 voxmere --toggle。"}),
    [](const ::testing::TestParamInfo<ReadinessRow>& row) { return std::string(row.param.name); });

// Follows a signal from the fake keyboard through the hotkey to the coordinator: Pressed starts a
// recording, Cancel drops it. Escape is watched only while the recording runs, so other programs
// get the key back afterwards.
TEST_F(LifecycleTest, HotkeyCallbacksReachTheCoordinator)
{
    startAndSettle();
    keyboard.report(HotkeySource::Signal::Pressed);
    QCoreApplication::processEvents();
    EXPECT_TRUE(coordinator->isRecording());
    EXPECT_TRUE(keyboard.escapeWatched);
    keyboard.report(HotkeySource::Signal::Cancel);
    QCoreApplication::processEvents();
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_FALSE(keyboard.escapeWatched);

    coordinator.reset(); // a gone coordinator takes its callbacks with it
    // Released comes first so that the following Pressed is a new press and not a repeat of a held
    // key. The recorder's count must stay at the 1 from the first press.
    keyboard.report(HotkeySource::Signal::Released);
    keyboard.report(HotkeySource::Signal::Pressed);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.startCount, 1);
}

// start() is not called here, so the single monitor start counted below comes from the save.
TEST_F(LifecycleTest, SaveRestartsTheMonitorWithTheSavedChoice)
{
    keyboard.report(HotkeySource::Signal::Pressed); // held under the old choice
    ASSERT_TRUE(hotkey.held());
    settings.hotkeyChoice = HotkeyChoice::ControlSpace;
    EXPECT_TRUE(lifecycle->saveSettings());

    EXPECT_EQ(keyboard.choices.last(), HotkeyChoice::ControlSpace);
    EXPECT_FALSE(hotkey.held()) << "the new choice starts from a clean state";
    EXPECT_EQ(keyboard.startCount, 1);
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("已保存。按住 Ctrl + 空格开始录音。"));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::success(QStringLiteral("设置已保存")));
    EXPECT_EQ(overlay.last().autoHideAfter, 1.5);
}

// A false result does not mean that nothing was saved: the settings are stored, but the hotkey
// does not listen. The status line says both, and the overlay shows no success.
TEST_F(LifecycleTest, SaveThatCannotStartTheMonitorSaysSo)
{
    keyboard.startResult = HotkeySource::Status::Unavailable;
    EXPECT_FALSE(lifecycle->saveSettings());
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("已保存，但快捷键监听未启动：请按“全局快捷键设置”中的说明处理后"
                                                       "再保存一次，或在桌面的快捷键设置中绑定 voxmere --toggle。"));
    EXPECT_TRUE(overlay.shown.empty());
}

// When saving fails, the same error goes to the status line and the overlay, and the running
// monitor keeps its old choice.
TEST_F(LifecycleTest, FailedSaveShowsTheErrorAndLeavesTheMonitorAlone)
{
    settings.saveError = QStringLiteral("请填写 Resource ID。");
    EXPECT_FALSE(lifecycle->saveSettings());
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("请填写 Resource ID。"));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(QStringLiteral("请填写 Resource ID。")));
    EXPECT_EQ(overlay.last().autoHideAfter, 3.0);
    // With no start() in this test, a count above zero could only come from the save.
    EXPECT_EQ(keyboard.startCount, 0);
    EXPECT_TRUE(keyboard.choices.isEmpty());
}

// The hint takes the choice as it stands in the settings, before a save, and so tells the user to
// save first.
TEST_F(LifecycleTest, TryHintNamesTheChosenKeys)
{
    settings.hotkeyChoice = HotkeyChoice::SuperShiftSpace;
    lifecycle->showTryHint();
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("保存后，关闭此窗口，按住 Super + Shift + 空格开始录音。"));
}

struct PermissionRequestRow {
    const char* name;
    bool microphone;
    bool accessibility;
    bool inputMonitoring;
    // Compared as a whole, so the kind of line (info or alert) counts as well as its text.
    StatusLine expected;
};

class PermissionRequestTest : public LifecycleTest, public ::testing::WithParamInterface<PermissionRequestRow> {};

// A permission request on Linux opens no prompt, so the lifecycle can only report what is missing
// and where to read about it. The two phrases ruled out below would say that a request was sent or
// that something must be reopened.
TEST_P(PermissionRequestTest, SaysWhatIsThereAndNeverClaimsARequest)
{
    probe.microphone = GetParam().microphone;
    probe.accessibility = GetParam().accessibility;
    probe.inputMonitoring = GetParam().inputMonitoring;
    lifecycle->requestPermissions();
    EXPECT_EQ(settings.status(), GetParam().expected);
    EXPECT_FALSE(settings.statusMessage().contains(QStringLiteral("已发起")));
    EXPECT_FALSE(settings.statusMessage().contains(QStringLiteral("重新打开")));
    // The request is confined to the status line: no overlay, and no start of the monitor.
    EXPECT_TRUE(overlay.shown.empty());
    EXPECT_EQ(keyboard.startCount, 0);
}

// Missing items are joined in one sentence, each with its own pointer. For noKeys that is
// simulated keys, then the global hotkey, followed once by the closing remark that Linux shows no
// prompt.
INSTANTIATE_TEST_SUITE_P(
    Rows, PermissionRequestTest,
    ::testing::Values(
        PermissionRequestRow{"allGranted", true, true, true,
                             StatusLine::info(QStringLiteral("所需权限均已具备，无需操作。"))},
        PermissionRequestRow{"noMicrophone", false, true, true,
                             StatusLine::alert(QStringLiteral(
                                 "尚未具备：麦克风（请连接麦克风，并在声音设置中确认有可用的输入设备）。Linux "
                                 "不会弹出授权窗口，请按说明处理。"))},
        PermissionRequestRow{
            "noKeys", true, false, false,
            StatusLine::alert(QStringLiteral("尚未具备：模拟按键（见“模拟按键设置”）、全局快捷键（见“"
                                             "全局快捷键设置”）。Linux 不会弹出授权窗口，请按说明处理。"))}),
    [](const ::testing::TestParamInfo<PermissionRequestRow>& row) { return std::string(row.param.name); });

// A start at login opens the window only when the user has something to do.
struct BackgroundStartRow {
    const char* name;
    bool configured;
    // True stores version 1 for both introductions; false leaves both due.
    bool introduced;
    bool started;
    bool microphone;
    bool accessibility;
    bool inputMonitoring;
    // Shown on the settings page, or not shown at all.
    bool shown;
    const char* status; // nullptr: no status set
};

class BackgroundStartTest : public LifecycleTest, public ::testing::WithParamInterface<BackgroundStartRow> {};

TEST_P(BackgroundStartTest, ShowsTheWindowOnlyWhenNeeded)
{
    const BackgroundStartRow& row = GetParam();
    settings.configured = row.configured;
    if (row.introduced) {
        defaults->setValue(QStringLiteral("historyFeatureIntroVersion"), 1);
        defaults->setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
    }
    keyboard.startResult = row.started ? HotkeySource::Status::Listening : HotkeySource::Status::Unavailable;
    probe.microphone = row.microphone;
    probe.accessibility = row.accessibility;
    probe.inputMonitoring = row.inputMonitoring;

    const AppLifecycle::StartWindow window = startAndSettle(AppLifecycle::StartMode::Background);

    // A default StartWindow means that no window is to be shown.
    const AppLifecycle::StartWindow expected =
        row.shown ? AppLifecycle::StartWindow{true, AppSection::Settings} : AppLifecycle::StartWindow{};
    EXPECT_EQ(window, expected);
    if (row.status == nullptr) {
        // A row without a status demands that no message was set at all, not merely that the last
        // one is empty.
        EXPECT_TRUE(settings.statusHistory.isEmpty());
    } else {
        EXPECT_EQ(settings.statusMessage(), QString::fromUtf8(row.status));
    }
    EXPECT_EQ(keyboard.startCount, 1); // the hotkey listens either way
}

// The first row has everything in place and stays hidden. Each later row takes away exactly one
// condition, so the message it expects can be traced to that condition alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackgroundStartTest,
    ::testing::Values(
        BackgroundStartRow{"everythingReady", true, true, true, true, true, true, false, nullptr},
        BackgroundStartRow{"noKey", false, true, true, true, true, true, true, "请填写 API Key 并保存。"},
        BackgroundStartRow{"introductionDue", true, false, true, true, true, true, true,
                           "新增轻度整理：请填写火山方舟 API Key；未填写时仍会使用原始识别文字。"},
        BackgroundStartRow{
            "noInputMonitoring", true, true, true, true, true, false, true,
            "快捷键监听未启动：请按“全局快捷键设置”中的说明处理，或在桌面的快捷键设置中绑定 voxmere --toggle。"},
        BackgroundStartRow{"noMicrophone", true, true, true, false, true, true, true,
                           "缺少所需权限：麦克风。请查看“系统权限”中的说明。"},
        BackgroundStartRow{"noPasteKeys", true, true, true, true, false, true, true,
                           "缺少所需权限：模拟按键（自动粘贴）。请查看“系统权限”中的说明。"}),
    [](const ::testing::TestParamInfo<BackgroundStartRow>& row) { return std::string(row.param.name); });

// The counterpart of the noMicrophone row above: with the same state, a background start opens
// Settings with a message, while a start by hand shows the window anyway and adds no message.
TEST_F(LifecycleTest, AStartByHandLeavesAMissingMicrophoneToTheSettingsPage)
{
    defaults->setValue(QStringLiteral("historyFeatureIntroVersion"), 1);
    defaults->setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
    probe.microphone = false;
    // The window comes up on the remembered page.
    EXPECT_EQ(startAndSettle(), (AppLifecycle::StartWindow{true, std::nullopt}));
    EXPECT_TRUE(settings.statusHistory.isEmpty());
}

TEST_F(LifecycleTest, CleanupRunsOnItsTimerAsOfNow)
{
    // Set before start() so that the timer runs at 5 ms from its first round.
    lifecycle->setCleanupInterval(std::chrono::milliseconds(5));
    // Called directly and not through startAndSettle(), which processes events and could let a
    // cleanup run before the next check.
    lifecycle->start();
    EXPECT_TRUE(cleanups.isEmpty()); // the first run is one interval after start, not at start
    // Keeps processing events until two runs are in or 5000 ms have passed. Two are needed because
    // one would not show that the timer repeats.
    QTRY_VERIFY_WITH_TIMEOUT(cleanups.size() >= 2, 5000);
    EXPECT_EQ(cleanups.first(), clock.now());
}

} // namespace
