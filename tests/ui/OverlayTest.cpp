#include "ui/OverlayController.h"
#include "ui/OverlayPresentation.h"
#include "ui/OverlayView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Indicator = OverlayPresentation::Indicator;
using Symbols::Symbol;

struct PresentationCase {
    const char* name;
    OverlayPhase phase;
    Symbol symbol;
    QColor accent;
    QString title;
    QString detail;
    Indicator indicator;
};

class OverlayPresentationTest : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(OverlayPresentationTest, ShowsTheSymbolColourTextsAndIndicatorOfThePhase)
{
    const PresentationCase& c = GetParam();
    const OverlayPresentation shown = OverlayPresentation::forPhase(c.phase);
    EXPECT_EQ(shown.symbol, c.symbol);
    EXPECT_EQ(shown.accent, c.accent);
    EXPECT_EQ(shown.title, c.title);
    EXPECT_EQ(shown.detail, c.detail);
    EXPECT_EQ(shown.indicator, c.indicator);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, OverlayPresentationTest,
    ::testing::Values(
        PresentationCase{"recording", OverlayPhase::recording(), Symbol::Waveform, AccentColors::red(),
                         QStringLiteral("正在听…"), QStringLiteral("松开快捷键完成"), Indicator::LevelBars},
        PresentationCase{"recordingLocked", OverlayPhase::recordingLocked(), Symbol::LockFill, AccentColors::red(),
                         QStringLiteral("持续录音中…"), QStringLiteral("再次按快捷键完成 · Esc 取消"),
                         Indicator::LevelBars},
        // A recording about to end by itself says so in place of its hint.
        PresentationCase{"recordingNote", OverlayPhase::recording(QStringLiteral("29 秒后达到录音时长上限，自动结束")),
                         Symbol::Waveform, AccentColors::red(), QStringLiteral("正在听…"),
                         QStringLiteral("29 秒后达到录音时长上限，自动结束"), Indicator::LevelBars},
        PresentationCase{"recordingLockedNote",
                         OverlayPhase::recordingLocked(QStringLiteral("静音 2 秒后自动结束 · Esc 取消")),
                         Symbol::LockFill, AccentColors::red(), QStringLiteral("持续录音中…"),
                         QStringLiteral("静音 2 秒后自动结束 · Esc 取消"), Indicator::LevelBars},
        PresentationCase{"transcribingEmpty", OverlayPhase::transcribing(QString()), Symbol::Sparkles,
                         AccentColors::blue(), QStringLiteral("豆包正在识别"), QStringLiteral("正在整理文字"),
                         Indicator::Spinner},
        PresentationCase{"transcribingPartial", OverlayPhase::transcribing(QStringLiteral("今天下午三点")),
                         Symbol::Sparkles, AccentColors::blue(), QStringLiteral("豆包正在识别"),
                         QStringLiteral("今天下午三点"), Indicator::Spinner},
        PresentationCase{"success", OverlayPhase::success(QStringLiteral("设置已保存")), Symbol::Checkmark,
                         AccentColors::green(), QStringLiteral("已输入"), QStringLiteral("设置已保存"),
                         Indicator::None},
        PresentationCase{"error", OverlayPhase::error(QStringLiteral("网络连接失败")), Symbol::Exclamationmark,
                         AccentColors::orange(), QStringLiteral("没有完成"), QStringLiteral("网络连接失败"),
                         Indicator::None},
        PresentationCase{"cancelled", OverlayPhase::cancelled(), Symbol::Xmark, AccentColors::orange(),
                         QStringLiteral("已取消"), QStringLiteral("本次录音未识别、未保存"), Indicator::None}),
    [](const ::testing::TestParamInfo<PresentationCase>& param) { return std::string(param.param.name); });

TEST(OverlayPresentation, RecordingTextsUseTheSingleEllipsisAndMiddleDotCharacters)
{
    EXPECT_TRUE(OverlayPresentation::forPhase(OverlayPhase::recording()).title.endsWith(QChar(0x2026)));
    EXPECT_TRUE(OverlayPresentation::forPhase(OverlayPhase::recordingLocked())
                    .detail.contains(QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" ")));
}

TEST(OverlayModel, NotifiesEveryAssignmentEvenOfTheSamePhase)
{
    OverlayModel model;
    EXPECT_EQ(model.phase(), OverlayPhase::recording());
    QSignalSpy changes(&model, &OverlayModel::phaseChanged);
    model.setPhase(OverlayPhase::transcribing(QStringLiteral("a")));
    model.setPhase(OverlayPhase::transcribing(QStringLiteral("a")));
    EXPECT_EQ(changes.count(), 2);
}

QTimer& autoHideTimer(OverlayController& controller)
{
    auto* timer = controller.findChild<QTimer*>(QStringLiteral("overlayAutoHide"));
    EXPECT_NE(timer, nullptr);
    return *timer;
}

TEST(OverlayController, CardWindowIsMadeOnFirstUseAndKept)
{
    OverlayController controller;
    EXPECT_EQ(controller.panel(), nullptr);
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr) << "a window is never made just to be hidden";
    controller.show(OverlayPhase::recording());
    QWidget* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(380, 70));
    controller.hide();
    EXPECT_FALSE(panel->isVisible());
    // The phase outlives the hiding.
    EXPECT_EQ(controller.model().phase(), OverlayPhase::recording());
}

TEST(OverlayController, CardWindowNeverTakesFocusAndLetsClicksThrough)
{
    OverlayController controller;
    controller.show(OverlayPhase::recording());
    const QWidget* panel = controller.panel();
    const Qt::WindowFlags flags = panel->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel->isActiveWindow());
}

TEST(OverlayController, SitsCentredFortyFourPixelsBelowTheTopOfTheAvailableArea)
{
    OverlayController controller;
    controller.show(OverlayPhase::cancelled());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QWidget* panel = controller.panel();
    EXPECT_EQ(panel->y(), area.y() + 44);
    EXPECT_LE(std::abs(panel->x() + panel->width() / 2 - (area.x() + area.width() / 2)), 1);
}

TEST(OverlayController, DelayedShowHidesItselfAfterTheDelay)
{
    OverlayController controller;
    controller.show(OverlayPhase::success(QStringLiteral("已粘贴")), 0.02);
    EXPECT_TRUE(controller.isShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isShown(); }, 5000));
    EXPECT_FALSE(autoHideTimer(controller).isActive());
}

TEST(OverlayController, ShowWithoutDelayCancelsThePendingHide)
{
    OverlayController controller;
    controller.show(OverlayPhase::success(QStringLiteral("已粘贴")), 0.02);
    controller.show(OverlayPhase::recording());
    EXPECT_FALSE(autoHideTimer(controller).isActive()) << "nothing left that could hide the second phase";
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(controller.model().phase(), OverlayPhase::recording());
}

TEST(OverlayController, SecondDelayedShowReplacesTheFirstAutoHide)
{
    OverlayController controller;
    controller.show(OverlayPhase::error(QStringLiteral("a")), 0.02);
    controller.show(OverlayPhase::error(QStringLiteral("b")), 3.5);
    QTimer& timer = autoHideTimer(controller);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 3500);
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(controller.model().phase(), OverlayPhase::error(QStringLiteral("b")));
}

TEST(OverlayController, HideDropsThePendingAutoHideAndIsHarmlessWhenHidden)
{
    OverlayController controller;
    controller.show(OverlayPhase::cancelled(), 1.5);
    controller.hide();
    EXPECT_FALSE(autoHideTimer(controller).isActive());
    controller.hide();
    EXPECT_FALSE(controller.isShown());
}

TEST(OverlayView, RepaintsFromTheModelAndTurnsTheSpinnerOnlyWhileTranscribing)
{
    OverlayModel model;
    OverlayView view(model);
    view.show();
    auto* spinner = view.findChild<QTimer*>();
    model.setPhase(OverlayPhase::transcribing(QString()));
    EXPECT_EQ(view.presentation().detail, QStringLiteral("正在整理文字"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isActive());
    model.setPhase(OverlayPhase::success(QStringLiteral("好")));
    EXPECT_FALSE(spinner->isActive());
    EXPECT_EQ(view.presentation().title, QStringLiteral("已输入"));
}

} // namespace
