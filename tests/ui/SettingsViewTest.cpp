#include "ui/SettingsView.h"

#include "UiTestSupport.h"
#include "app/HotkeyChoice.h"
#include "config/AppConfig.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingLoginAutostart.h"
#include "ui/FirstRunPanel.h"
#include "ui/HotkeyGuide.h"
#include "ui/MicrophonePicker.h"
#include "ui/MicrophoneSources.h"
#include "ui/OverlayPresentation.h"
#include "ui/RecognitionProtocolRow.h"
#include "ui/RecordingEndsSection.h"
#include "ui/SecretField.h"
#include "ui/SpeechCredentialsRows.h"
#include "ui/UiStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest()
        : config(file.settings(), secrets)
    {
    }

    SettingsView& makeView()
    {
        SettingsActions actions;
        actions.onSave = [this] {
            ++saves;
            return saveResult;
        };
        actions.onTry = [this] { ++tries; };
        actions.onRequestPermissions = [this] {
            ++requests;
            config.setStatus(StatusLine::alert(QStringLiteral("尚未具备：模拟按键（见“模拟按键设置”）。")));
        };
        actions.onOpenInputMonitoringHelp = [this] {
            ++inputHelp;
            return helpProblem;
        };
        actions.onOpenAccessibilityHelp = [this] {
            ++accessibilityHelp;
            return helpProblem;
        };
        actions.fcitx5ConfigPath = fcitx5ConfigPath;
        if (inputMethod) {
            actions.inputMethodStatus = [this] { return *inputMethod; };
        }
        actions.autostart = autostart;
        actions.microphones = &microphones;
        view = std::make_unique<SettingsView>(config, permissions, actions);
        return *view;
    }

    QPushButton* button(const QString& title)
    {
        for (QPushButton* candidate : view->findChildren<QPushButton*>()) {
            if (candidate->text() == title && candidate->isVisibleTo(view.get())) {
                return candidate;
            }
        }
        return nullptr;
    }

    TemporarySettings file;
    RecordingSecretStore secrets;
    FakePermissionsProbe permissions;
    AppConfig config;
    MicrophoneSources microphones;
    std::unique_ptr<SettingsView> view;
    bool saveResult = true;
    int saves = 0;
    int tries = 0;
    int requests = 0;
    int inputHelp = 0;
    int accessibilityHelp = 0;
    // What the help openers answer: nothing when the desktop showed the page.
    std::optional<QString> helpProblem;
    QString fcitx5ConfigPath;
    std::optional<InputMethodStatus> inputMethod;
    LoginAutostart* autostart = nullptr;
};

TEST_F(SettingsViewTest, RecordingEndsOfferTheLimitAndTheSilenceAndEditTheModelInPlace)
{
    config.setRecordingLimitMinutes(7); // from a file: not one of the offered values
    makeView();
    auto* section = view->findChild<RecordingEndsSection*>();
    ASSERT_NE(section, nullptr);
    QComboBox* limit = section->limitBox();
    QComboBox* silence = section->silenceBox();
    EXPECT_EQ(limit->currentText(), QStringLiteral("7 分钟"));
    EXPECT_EQ(silence->currentText(), QStringLiteral("关闭"));
    QStringList silences;
    for (int i = 0; i < silence->count(); ++i) {
        silences << silence->itemText(i);
    }
    EXPECT_EQ(silences, (QStringList{QStringLiteral("关闭"), QStringLiteral("2 秒"), QStringLiteral("3 秒"),
                                     QStringLiteral("4 秒"), QStringLiteral("5 秒"), QStringLiteral("6 秒"),
                                     QStringLiteral("7 秒"), QStringLiteral("8 秒"), QStringLiteral("9 秒"),
                                     QStringLiteral("10 秒")}));
    EXPECT_EQ(limit->itemText(limit->findData(30)), QStringLiteral("30 分钟"));
    EXPECT_EQ(limit->findData(31), -1);

    silence->setCurrentIndex(silence->findData(3));
    limit->setCurrentIndex(limit->findData(30));
    EXPECT_EQ(config.silenceAutoEndSeconds(), 3);
    EXPECT_EQ(config.recordingLimitMinutes(), 30);
    // Nothing is stored before a save.
    EXPECT_FALSE(file.settings().contains(QStringLiteral("silenceAutoEndSeconds")));

    config.setSilenceAutoEndSeconds(0);
    config.setRecordingLimitMinutes(10);
    EXPECT_EQ(silence->currentText(), QStringLiteral("关闭"));
    EXPECT_EQ(limit->currentText(), QStringLiteral("10 分钟"));
}

TEST_F(SettingsViewTest, BlocksComeInOrderWithTheirTitles)
{
    makeView();
    QStringList titles;
    for (QGroupBox* box : view->findChildren<QGroupBox*>()) {
        titles.append(box->title());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("豆包语音识别 API"), QStringLiteral("豆包轻度整理（默认执行）"),
                                   QStringLiteral("输入方式"), QStringLiteral("录音结束"), QStringLiteral("系统权限"),
                                   QStringLiteral("本地输入历史"), QStringLiteral("个人常用词")}));
    EXPECT_NE(view->findChild<QLabel*>(QStringLiteral("appLogo")), nullptr);
    EXPECT_EQ(view->apiKeyField()->edit()->placeholderText(), QStringLiteral("从豆包语音控制台复制"));
    EXPECT_EQ(view->arkAPIKeyField()->edit()->placeholderText(), QStringLiteral("从火山方舟控制台复制"));
    EXPECT_EQ(view->endpointEdit()->placeholderText(), AppConfig::defaultEndpoint);
    EXPECT_EQ(view->minimumSize(), QSize(560, 580));
}

struct TextBinding {
    const char* name;
    QLineEdit* (*edit)(SettingsView&);
    QString (AppConfig::*get)() const;
    void (AppConfig::*set)(const QString&);
};

class SettingsTextBindingTest : public SettingsViewTest, public ::testing::WithParamInterface<TextBinding> {};

TEST_P(SettingsTextBindingTest, FieldAndModelFollowEachOther)
{
    const TextBinding& binding = GetParam();
    makeView();
    QLineEdit* edit = binding.edit(*view);
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ab-"));
    // Chinese arrives through the input method.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("九"));
    QCoreApplication::sendEvent(edit, &commit);
    EXPECT_EQ((config.*binding.get)(), QStringLiteral("ab-九"));
    (config.*binding.set)(QStringLiteral("from-model"));
    EXPECT_EQ(edit->text(), QStringLiteral("from-model"));
    // Editing is in memory only until saved.
    EXPECT_EQ(saves, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SettingsTextBindingTest,
    ::testing::Values(TextBinding{"apiKey", [](SettingsView& v) { return v.apiKeyField()->edit(); }, &AppConfig::apiKey,
                                  &AppConfig::setApiKey},
                      TextBinding{"arkAPIKey", [](SettingsView& v) { return v.arkAPIKeyField()->edit(); },
                                  &AppConfig::arkAPIKey, &AppConfig::setArkAPIKey},
                      TextBinding{"resourceID", [](SettingsView& v) { return v.resourceIDEdit(); },
                                  &AppConfig::resourceID, &AppConfig::setResourceID},
                      TextBinding{"endpoint", [](SettingsView& v) { return v.endpointEdit(); }, &AppConfig::endpoint,
                                  &AppConfig::setEndpoint},
                      TextBinding{"arkModelID", [](SettingsView& v) { return v.arkModelIDEdit(); },
                                  &AppConfig::arkModelID, &AppConfig::setArkModelID},
                      TextBinding{"appID", [](SettingsView& v) { return v.speechCredentials()->appIDEdit(); },
                                  &AppConfig::appID, &AppConfig::setAppID},
                      TextBinding{"accessToken",
                                  [](SettingsView& v) { return v.speechCredentials()->accessTokenField()->edit(); },
                                  &AppConfig::accessToken, &AppConfig::setAccessToken}),
    [](const ::testing::TestParamInfo<TextBinding>& param) { return std::string(param.param.name); });

TEST_F(SettingsViewTest, KeysAreMaskedUntilRevealedAndKeepTheirText)
{
    config.setApiKey(QStringLiteral("secret-1"));
    makeView();
    for (SecretField* field : {view->apiKeyField(), view->arkAPIKeyField()}) {
        EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->revealButton()->text(), QStringLiteral("显示"));
    }
    view->apiKeyField()->revealButton()->click();
    EXPECT_EQ(view->apiKeyField()->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(view->apiKeyField()->revealButton()->text(), QStringLiteral("隐藏"));
    EXPECT_EQ(view->apiKeyField()->edit()->text(), QStringLiteral("secret-1"));
    // Each key has its own switch.
    EXPECT_EQ(view->arkAPIKeyField()->edit()->echoMode(), QLineEdit::Password);
    view->apiKeyField()->revealButton()->click();
    EXPECT_EQ(view->apiKeyField()->edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view->apiKeyField()->revealButton()->text(), QStringLiteral("显示"));
    EXPECT_EQ(config.apiKey(), QStringLiteral("secret-1"));
}

TEST_F(SettingsViewTest, CredentialKindPickerShowsTheFieldsOfTheKindChosen)
{
    secrets.put(QStringLiteral("doubao-access-token"), QStringLiteral("stored-token"));
    makeView();
    view->resize(700, 900);
    view->show();
    SpeechCredentialsRows* rows = view->speechCredentials();
    QComboBox* picker = rows->kindPicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("API Key（新版控制台）"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("APP ID + Access Token（旧版控制台）"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(rows->apiKeyField()->isVisible());
    EXPECT_FALSE(rows->appIDEdit()->isVisible());

    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    EXPECT_EQ(config.credentialKind(), SpeechCredentialKind::appKey);
    EXPECT_FALSE(rows->apiKeyField()->isVisible());
    EXPECT_TRUE(rows->appIDEdit()->isVisible());
    EXPECT_TRUE(rows->accessTokenField()->isVisible());
    // The token the keyring held shows up masked once its kind is chosen.
    EXPECT_EQ(rows->accessTokenField()->edit()->text(), QStringLiteral("stored-token"));
    EXPECT_EQ(rows->accessTokenField()->edit()->echoMode(), QLineEdit::Password);

    config.setCredentialKind(SpeechCredentialKind::apiKey);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(rows->apiKeyField()->isVisible());
    EXPECT_EQ(saves, 0);
}

TEST_F(SettingsViewTest, RecognitionProtocolPickerOffersTheThreeChoicesAndFollowsTheModel)
{
    config.setRecognitionProtocol(RecognitionProtocol::sequence);
    makeView();
    QComboBox* picker = view->recognitionProtocolRow()->picker();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("自动"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("事件帧"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("序号帧"));
    EXPECT_EQ(picker->currentIndex(), 2);
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(config.recognitionProtocol(), RecognitionProtocol::automatic);
    config.setRecognitionProtocol(RecognitionProtocol::event);
    EXPECT_EQ(picker->currentIndex(), 1);
}

TEST_F(SettingsViewTest, HotkeyPickerListsTheFiveChoicesAndFollowsTheModel)
{
    config.setHotkey(HotkeyChoice::ControlSpace);
    makeView();
    QComboBox* picker = view->hotkeyPicker();
    EXPECT_EQ(picker->width(), 190);
    QStringList titles;
    for (int i = 0; i < picker->count(); ++i) {
        titles.append(picker->itemText(i));
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("按一下右侧 Super/Win 键"), QStringLiteral("按住右侧 Alt 键"),
                                   QStringLiteral("按住 Alt + 空格"), QStringLiteral("按住 Ctrl + 空格"),
                                   QStringLiteral("按住 Super + Shift + 空格")}));
    EXPECT_EQ(picker->currentIndex(), 3);
    Q_EMIT picker->activated(1);
    picker->setCurrentIndex(1);
    EXPECT_EQ(config.hotkey(), HotkeyChoice::RightAlt);
    config.setHotkey(HotkeyChoice::SuperShiftSpace);
    EXPECT_EQ(picker->currentIndex(), 4);
}

struct LanguageCase {
    const char* name;
    QString stored;
    int shownIndex;
};

class SettingsLanguageTest : public SettingsViewTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SettingsLanguageTest, PickerShowsTheStoredLanguageOrNothing)
{
    config.setLanguage(GetParam().stored);
    makeView();
    QComboBox* picker = view->languagePicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("自动 / 中英文混合"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("英语"));
    EXPECT_EQ(picker->width(), 190);
    EXPECT_EQ(picker->currentIndex(), GetParam().shownIndex);
    // Picking an entry stores its value.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    EXPECT_EQ(config.language(), QStringLiteral("en-US"));
}

INSTANTIATE_TEST_SUITE_P(Stored, SettingsLanguageTest,
                         ::testing::Values(LanguageCase{"chinese", QStringLiteral("zh-CN"), 0},
                                           LanguageCase{"english", QStringLiteral("en-US"), 1},
                                           LanguageCase{"older", QStringLiteral("auto"), -1},
                                           LanguageCase{"otherCase", QStringLiteral("EN-us"), -1}),
                         [](const ::testing::TestParamInfo<LanguageCase>& param) {
                             return std::string(param.param.name);
                         });

QStringList itemTexts(const QComboBox& picker)
{
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i) {
        texts.append(picker.itemText(i));
    }
    return texts;
}

TEST_F(SettingsViewTest, MicrophonePickerOffersTheDefaultFirstFollowsTheSourcesAndStoresTheName)
{
    const MicrophoneSources::Source usb{QStringLiteral("alsa_input.usb-Rode_NT-USB-00.mono-fallback"),
                                        QStringLiteral("NT-USB 麦克风")};
    const MicrophoneSources::Source builtIn{QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                                            QStringLiteral("内置音频 模拟立体声")};
    microphones.setSources({usb, builtIn});
    makeView();
    MicrophonePicker* picker = view->microphonePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(itemTexts(*picker), (QStringList{QStringLiteral("系统默认"), usb.description, builtIn.description}));
    EXPECT_EQ(picker->currentIndex(), 0);

    // The user picks the built-in microphone: the model holds its name, not its description.
    QTest::keyClick(picker, Qt::Key_Down);
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(config.microphoneSource(), builtIn.name);

    // It is unplugged: still listed and selected, marked as not connected.
    microphones.setSources({usb});
    EXPECT_EQ(itemTexts(*picker),
              (QStringList{QStringLiteral("系统默认"), usb.description, builtIn.name + QStringLiteral("（未连接）")}));
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(config.microphoneSource(), builtIn.name) << "a device coming and going is not the user's choice";

    // Plugged in again, in another place of the server's list.
    microphones.setSources({builtIn, usb});
    EXPECT_EQ(itemTexts(*picker), (QStringList{QStringLiteral("系统默认"), builtIn.description, usb.description}));
    EXPECT_EQ(picker->currentText(), builtIn.description);

    // The model changed elsewhere (a reload): the picker follows.
    config.setMicrophoneSource(QString());
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->itemData(1, Qt::ToolTipRole).toString(), builtIn.name);
}

TEST_F(SettingsViewTest, StoredMicrophoneThatIsNotConnectedShowsCleanedAndGoesWhenTheDefaultIsPicked)
{
    // A name from the settings file, with a right-to-left override someone put there.
    const QString stored = QStringLiteral("bluez_input.AA") + QChar(0x202E) + QStringLiteral(":BB");
    config.setMicrophoneSource(stored);
    makeView();
    MicrophonePicker* picker = view->microphonePicker();
    EXPECT_EQ(itemTexts(*picker),
              (QStringList{QStringLiteral("系统默认"), QStringLiteral("bluez_input.AA:BB（未连接）")}));
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(picker->itemData(1).toString(), stored) << "the stored name itself is kept as it is";

    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(config.microphoneSource(), QString());
    EXPECT_EQ(itemTexts(*picker), QStringList{QStringLiteral("系统默认")});
}

TEST_F(SettingsViewTest, CopyOnlyCheckboxFollowsTheModelBothWays)
{
    makeView();
    QCheckBox* box = view->copyOnlyBox();
    EXPECT_EQ(box->text(), QStringLiteral("只复制文字，不自动粘贴"));
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(config.copyOnly());
    config.setCopyOnly(false);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(SettingsViewTest, ShowInterimCheckboxFollowsTheModelBothWays)
{
    makeView();
    QCheckBox* box = view->showInterimBox();
    EXPECT_EQ(box->text(), QStringLiteral("边说边显示"));
    EXPECT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(config.showInterimInField());
    config.setShowInterimInField(true);
    EXPECT_TRUE(box->isChecked());
}

TEST_F(SettingsViewTest, InputMethodRowSaysWhatTheUserCanDoAndIsReadWithThePermissions)
{
    inputMethod = InputMethodStatus{false, QStringLiteral("未启用"), QStringLiteral("安装后请重启 fcitx5。")};
    makeView();
    QSignalSpy shown(view.get(), &SettingsView::permissionsShown);
    auto label = [this](const char* name) {
        return view->permissionRows()->findChild<QLabel*>(QString::fromLatin1(name));
    };
    ASSERT_NE(label("inputMethodState"), nullptr);
    ASSERT_NE(label("inputMethodHelp"), nullptr);

    view->show();
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(label("inputMethodState")->text(), QStringLiteral("未启用"));
    EXPECT_EQ(label("inputMethodHelp")->text(), QStringLiteral("安装后请重启 fcitx5。"));
    EXPECT_TRUE(label("inputMethodHelp")->isVisible());

    inputMethod = InputMethodStatus{true, QStringLiteral("已可用"), QString()};
    config.setCopyOnly(true); // a setting changes: nothing is asked
    EXPECT_EQ(label("inputMethodState")->text(), QStringLiteral("未启用"));
    view->refreshPermissions();
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(label("inputMethodState")->text(), QStringLiteral("已可用"));
    EXPECT_FALSE(label("inputMethodHelp")->isVisible());
}

struct StatusCase {
    const char* name;
    StatusLine status;
    bool red;
};

class SettingsStatusColourTest : public SettingsViewTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SettingsStatusColourTest, FooterShowsTheTextPlainInTheColourOfItsSeverity)
{
    makeView();
    config.setStatus(GetParam().status);
    EXPECT_EQ(view->statusLabel()->text(), GetParam().status.text);
    EXPECT_EQ(view->statusLabel()->textFormat(), Qt::PlainText);
    const QColor shown = view->statusLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(shown, GetParam().red ? AccentColors::red() : UiStyle::secondaryColor());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SettingsStatusColourTest,
    ::testing::Values(
        StatusCase{"saved", StatusLine::info(QStringLiteral("已保存。按一下右侧 Super/Win 键开始录音。")), false},
        StatusCase{"savedButListenerDown",
                   StatusLine::alert(QStringLiteral("已保存，但快捷键监听未启动：请按“全局快捷键设置”中的说明处理后再保"
                                                    "存一次，或在桌面的快捷键设置中绑定 voxmere --toggle。")),
                   true},
        // The colour follows the severity, not the words: a note that mentions a failure stays grey.
        StatusCase{"noteMentioningFailure", StatusLine::info(QStringLiteral("整理失败的说明")), false},
        StatusCase{"microphone", StatusLine::alert(QStringLiteral("需要麦克风权限才能录音。")), true},
        // A service's words are shown as they are, never as markup.
        StatusCase{"markupFromAService", StatusLine::alert(QStringLiteral("<b>粗体</b><img src=x>")), true},
        StatusCase{"empty", StatusLine{}, false}),
    [](const ::testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

TEST_F(SettingsViewTest, SuccessfulSaveConfirmsAndBlocksASecondSaveUntilTheDelayEnds)
{
    makeView();
    view->setSaveConfirmationDelay(30ms);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QPushButton* save = view->saveButton();
    EXPECT_TRUE(save->isDefault());
    EXPECT_EQ(save->text(), QStringLiteral("保存"));

    view->resourceIDEdit()->setFocus();
    QTest::keyClick(view->resourceIDEdit(), Qt::Key_Return);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(save->text(), QStringLiteral("已保存 ✓"));
    EXPECT_FALSE(save->isEnabled());
    // Return and clicks during the confirmation do nothing.
    QTest::keyClick(view->resourceIDEdit(), Qt::Key_Return);
    save->click();
    EXPECT_EQ(saves, 1);

    EXPECT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 5000));
    EXPECT_EQ(save->text(), QStringLiteral("保存"));
    save->click();
    EXPECT_EQ(saves, 2);
}

// Return in an open picker list chooses the item; it must not also save the page.
TEST_F(SettingsViewTest, ReturnInAnOpenPickerListOnlyPicks)
{
    makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QComboBox* picker = view->languagePicker();
    picker->setFocus();
    picker->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QAbstractItemView* list = picker->view();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(saves, 0);

    // With the list closed, Return saves from the picker as from anywhere on the page.
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(saves, 1);
}

TEST_F(SettingsViewTest, FailedSaveLeavesTheButtonReady)
{
    saveResult = false;
    makeView();
    view->saveButton()->click();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(view->saveButton()->text(), QStringLiteral("保存"));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    view->saveButton()->click();
    EXPECT_EQ(saves, 2);
}

TEST_F(SettingsViewTest, PermissionStatusesAreProbedOffTheGuiThreadWhenShownAndAfterARequest)
{
    makeView();
    view->setPermissionRefreshDelay(30ms);
    QSignalSpy shown(view.get(), &SettingsView::permissionsShown);
    permissions.microphone = true;
    EXPECT_EQ(view->shownPermissions(), (QList<bool>{false, false, false}));
    EXPECT_EQ(permissions.questions, 0) << "nothing is probed before the page is shown";

    view->show();
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(view->shownPermissions(), (QList<bool>{true, false, false}));
    EXPECT_EQ(permissions.questions, 3);
    QStringList states;
    for (QLabel* label : view->permissionRows()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("已允许") || label->text() == QStringLiteral("待授权")) {
            states.append(label->text());
        }
    }
    EXPECT_EQ(states, (QStringList{QStringLiteral("已允许"), QStringLiteral("待授权"), QStringLiteral("待授权")}));

    // Granted meanwhile: the request reads the statuses again after its delay.
    permissions.accessibility = true;
    permissions.inputMonitoring = true;
    QPushButton* request = button(QStringLiteral("申请所需权限"));
    ASSERT_NE(request, nullptr);
    request->click();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(view->shownPermissions(), (QList<bool>{true, false, false}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->shownPermissions() == QList<bool>{true, true, true}; }, 5000));
    EXPECT_EQ(view->statusLabel()->palette().color(QPalette::WindowText), AccentColors::red());

    // A change the desktop reports is read on request; refreshes asked for meanwhile collapse.
    permissions.microphone = false;
    shown.clear();
    for (int i = 0; i < 5; ++i) {
        view->refreshPermissions();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->shownPermissions() == QList<bool>{false, true, true}; }, 5000));
    QTest::qWait(50);
    EXPECT_LE(shown.count(), 2);
    EXPECT_FALSE(permissions.askedOnGuiThread);
}

// Typing must not probe anything or move anything: a click aimed at a field lands in it.
TEST_F(SettingsViewTest, TypingIntoAnyFieldNeitherProbesNorMovesTheGroups)
{
    makeView();
    view->resize(640, 900);
    QSignalSpy shown(view.get(), &SettingsView::permissionsShown);
    view->show();
    ASSERT_TRUE(shown.wait(5000));
    QApplication::processEvents();
    const int questions = permissions.questions;

    const auto geometries = [this] {
        QList<QRect> result;
        for (QGroupBox* box : view->widget()->findChildren<QGroupBox*>()) {
            result.append(QRect(box->mapTo(view->widget(), QPoint(0, 0)), box->size()));
        }
        result.append(view->widget()->geometry());
        return result;
    };
    const QList<QRect> before = geometries();
    ASSERT_GE(before.size(), 5);

    const QList<QLineEdit*> fields = {view->apiKeyField()->edit(), view->arkAPIKeyField()->edit(),
                                      view->resourceIDEdit(), view->endpointEdit(), view->arkModelIDEdit()};
    for (QLineEdit* field : fields) {
        ASSERT_NE(field, nullptr);
        SCOPED_TRACE(field->objectName().toStdString());
        QTest::keyClicks(field, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD"));
        QApplication::processEvents();
        EXPECT_EQ(geometries(), before);
    }
    EXPECT_EQ(permissions.questions, questions);
}

TEST_F(SettingsViewTest, ButtonsCallTheirActions)
{
    makeView();
    button(QStringLiteral("怎么测试"))->click();
    button(QStringLiteral("全局快捷键设置"))->click();
    button(QStringLiteral("模拟按键设置"))->click();
    button(QStringLiteral("模拟按键设置"))->click();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(inputHelp, 1);
    EXPECT_EQ(accessibilityHelp, 2);
    EXPECT_EQ(saves, 0);
}

TEST_F(SettingsViewTest, LaunchAtLoginShowsTheEntryOnDiskAndChangesItAtOnce)
{
    RecordingLoginAutostart entry;
    autostart = &entry;
    makeView();
    QCheckBox* box = view->launchAtLoginBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("登录时自动启动"));
    EXPECT_FALSE(box->isChecked());

    box->click();
    EXPECT_EQ(entry.requests, QList<bool>{true});
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(config.launchAtLogin());
    EXPECT_EQ(config.status(), StatusLine::info(QStringLiteral("已开启登录时自动启动。")));

    // Removed by hand while the page was away: it shows off when the page comes back.
    view->show();
    view->hide();
    entry.enabled = false;
    view->show();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(config.launchAtLogin());
    EXPECT_EQ(entry.requests.size(), 1); // reading never writes

    // A failure says so in the status line and the box keeps showing the truth.
    entry.failure = QStringLiteral("无法写入登录自启动项 /x：没有权限");
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(config.status(), StatusLine::alert(QStringLiteral("无法写入登录自启动项 /x：没有权限")));
    EXPECT_EQ(view->statusLabel()->palette().color(QPalette::WindowText), AccentColors::red());

    entry.failure.reset();
    entry.enabled = true;
    view->hide();
    view->show();
    ASSERT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(entry.enabled);
    EXPECT_EQ(config.status(), StatusLine::info(QStringLiteral("已关闭登录时自动启动。")));
}

// Every text on the page that names a key names it as a Linux keyboard shows it.
TEST_F(SettingsViewTest, NoTextNamesMacKeys)
{
    RecordingLoginAutostart entry;
    autostart = &entry;
    makeView();
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        texts << label->text() << label->toolTip();
    }
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        texts << button->text() << button->toolTip();
    }
    for (int i = 0; i < view->hotkeyPicker()->count(); ++i) {
        texts << view->hotkeyPicker()->itemText(i);
    }
    for (HotkeyChoice choice : HotkeyChoices::all()) {
        texts << HotkeyChoices::title(choice);
    }
    ASSERT_TRUE(texts.join(QString()).contains(QStringLiteral("右侧 Super/Win 键")));
    for (const QString& text : texts) {
        for (const QString& mac : {QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"), QStringLiteral("⇧"),
                                   QStringLiteral("Command"), QStringLiteral("Option")}) {
            EXPECT_FALSE(text.contains(mac)) << text.toStdString();
        }
    }
}

TEST_F(SettingsViewTest, RestoreClipboardCheckboxFollowsTheModelAndRestsWithCopyOnly)
{
    makeView();
    QCheckBox* box = view->restoreClipboardBox();
    EXPECT_EQ(box->text(), QStringLiteral("粘贴后恢复剪贴板"));
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(config.restoreClipboard());
    config.setRestoreClipboard(false);
    EXPECT_FALSE(box->isChecked());
    // Nothing is pasted with copy-only on, so there is nothing to restore.
    view->copyOnlyBox()->click();
    EXPECT_FALSE(box->isEnabled());
    config.setCopyOnly(false);
    EXPECT_TRUE(box->isEnabled());
}

// Before any recognition key was saved the page starts with what to do and where the keys come
// from; saving is reachable at once, and the panel stays while the key is typed.
TEST_F(SettingsViewTest, AFirstRunSaysWhatToFillInAndWhereTheKeysComeFrom)
{
    makeView();
    view->resize(view->minimumSize());
    view->show();
    FirstRunPanel* panel = view->firstRunPanel();
    ASSERT_TRUE(panel->isVisible());
    const QString texts = panel->texts().join(QLatin1Char('\n'));
    for (const QString& needed : {QStringLiteral("豆包语音"), QStringLiteral("API Key"), QStringLiteral("APP ID"),
                                  QStringLiteral("Access Token"), QStringLiteral("火山方舟"), QStringLiteral("保存")}) {
        EXPECT_TRUE(texts.contains(needed)) << needed.toStdString();
    }
    // The key field is next in line and has the focus; saving and the status line are in view
    // without scrolling.
    EXPECT_LT(panel->geometry().bottom(), view->apiKeyField()->mapTo(view->widget(), QPoint(0, 0)).y());
    EXPECT_EQ(view->focusWidget(), view->apiKeyField()->edit());
    const QRect saveArea(view->saveButton()->mapTo(view.get(), QPoint(0, 0)), view->saveButton()->size());
    EXPECT_TRUE(view->rect().contains(saveArea)) << "保存 is below the visible page";
    EXPECT_FALSE(view->viewport()->geometry().intersects(saveArea)) << "保存 is drawn over the page";

    config.setApiKey(QStringLiteral("asr-key"));
    EXPECT_TRUE(panel->isVisible()) << "typing must not move the page";
    EXPECT_EQ(config.save(), std::nullopt);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SettingsViewTest, AStoredKeyMeansNoFirstRun)
{
    secrets.put(SecretAccounts::doubaoAPIKey, QStringLiteral("asr-key"));
    AppConfig stored(file.settings(), secrets);
    SettingsActions actions;
    SettingsView page(stored, permissions, actions);
    EXPECT_FALSE(page.firstRunPanel()->isVisibleTo(&page));
}

// The footer stays in view wherever the page is scrolled to, so a message from the tray or a
// command is seen.
TEST_F(SettingsViewTest, SaveAndTheStatusLineStayInViewWhileThePageScrolls)
{
    makeView();
    view->resize(view->minimumSize());
    view->show();
    QApplication::processEvents();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    config.setStatus(StatusLine::alert(QStringLiteral("尚未具备：模拟按键（见“模拟按键设置”）。")));
    QApplication::processEvents();
    for (QWidget* shown : {static_cast<QWidget*>(view->saveButton()), static_cast<QWidget*>(view->statusLabel())}) {
        const QRect area(shown->mapTo(view.get(), QPoint(0, 0)), shown->size());
        EXPECT_TRUE(view->rect().contains(area));
        EXPECT_TRUE(shown->isVisible());
    }
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0) << "the page is meant to be longer than the window";
}

TEST_F(SettingsViewTest, HelpButtonsSayOnThePageWhenNothingCouldShowTheHelp)
{
    makeView();
    QLabel* note = view->findChild<QLabel*>(QStringLiteral("permissionsHelpNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisibleTo(view.get()));

    helpProblem = QStringLiteral("没有找到可以打开说明页的程序（浏览器）。说明页在：/x/keys.html");
    button(QStringLiteral("模拟按键设置"))->click();
    EXPECT_TRUE(note->isVisibleTo(view.get()));
    EXPECT_EQ(note->text(), *helpProblem);

    // Shown once the desktop can open it: the old complaint goes.
    helpProblem.reset();
    button(QStringLiteral("全局快捷键设置"))->click();
    EXPECT_FALSE(note->isVisibleTo(view.get()));
}

struct ChordCase {
    const char* name;
    const char* fcitx5Config; // under tests/data/fcitx5; nullptr: none
    HotkeyChoice picked;
    const char* warningStart; // nullptr: no warning
};

class SettingsChordWarningTest : public SettingsViewTest, public ::testing::WithParamInterface<ChordCase> {};

// Picking a chord the input method or the desktop takes for itself says so at once, from fcitx5's
// own configuration where it can.
TEST_P(SettingsChordWarningTest, PickingAChordWarnsOfWhatTakesIt)
{
    const ChordCase& row = GetParam();
    fcitx5ConfigPath =
        row.fcitx5Config ? TestEnvironment::dataPath(QStringLiteral("fcitx5/") + QString::fromLatin1(row.fcitx5Config))
                         : file.folder() + QStringLiteral("/no-fcitx5/config");
    makeView();
    QLabel* warning = view->hotkeyGuide()->warningLabel();
    EXPECT_FALSE(warning->isVisibleTo(view.get())) << "the default key needs no caution";

    QComboBox* picker = view->hotkeyPicker();
    const int index = picker->findData(HotkeyChoices::rawValue(row.picked));
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
    if (row.warningStart == nullptr) {
        EXPECT_FALSE(warning->isVisibleTo(view.get())) << warning->text().toStdString();
        return;
    }
    EXPECT_TRUE(warning->isVisibleTo(view.get()));
    EXPECT_TRUE(warning->text().startsWith(QString::fromUtf8(row.warningStart))) << warning->text().toStdString();
    EXPECT_EQ(warning->palette().color(QPalette::WindowText), AccentColors::red());

    // Back to a single key: the caution goes.
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_FALSE(warning->isVisibleTo(view.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Chords, SettingsChordWarningTest,
    ::testing::Values(ChordCase{"controlSpaceIsFcitxSwitch", "trigger-control-space.conf", HotkeyChoice::ControlSpace,
                                "fcitx5 的“切换输入法”快捷键也是 Ctrl + 空格"},
                      ChordCase{"controlSpaceWithoutFcitx", nullptr, HotkeyChoice::ControlSpace,
                                "注意：Ctrl + 空格 常是 fcitx5 和 IBus 切换输入法的快捷键"},
                      ChordCase{"altSpace", "trigger-control-space.conf", HotkeyChoice::AltSpace,
                                "注意：许多桌面用 Alt + 空格 打开窗口菜单"},
                      ChordCase{"rightAlt", "trigger-control-space.conf", HotkeyChoice::RightAlt, nullptr}),
    [](const ::testing::TestParamInfo<ChordCase>& param) { return std::string(param.param.name); });

// "边说边显示" works only through the input method: while the page says it is not there, the box is
// greyed with the reason, and the choice itself is kept for when it is.
TEST_F(SettingsViewTest, ShowInterimIsGreyedWithTheReasonWhileTheInputMethodIsAbsent)
{
    inputMethod = InputMethodStatus{false, QStringLiteral("未检测到 fcitx5"), QStringLiteral("文字将通过剪贴板粘贴。")};
    makeView();
    QSignalSpy shown(view.get(), &SettingsView::permissionsShown);
    view->show();
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_FALSE(view->showInterimBox()->isEnabled());
    EXPECT_TRUE(view->showInterimBox()->isChecked());
    EXPECT_TRUE(view->showInterimNote()->isVisible());
    EXPECT_TRUE(view->showInterimNote()->text().contains(QStringLiteral("fcitx5")));
    EXPECT_TRUE(config.showInterimInField());

    inputMethod = InputMethodStatus{true, QStringLiteral("已可用"), QString()};
    view->refreshPermissions();
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->showInterimBox()->isEnabled(); }, 5000));
    EXPECT_FALSE(view->showInterimNote()->isVisible());
}

} // namespace
