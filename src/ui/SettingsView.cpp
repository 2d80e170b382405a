#include "ui/SettingsView.h"

#include "app/HotkeyChoice.h"
#include "app/LoginAutostart.h"
#include "config/AppConfig.h"
#include "ui/AppRulesSection.h"
#include "ui/ConnectionTestRow.h"
#include "ui/FirstRunPanel.h"
#include "ui/HotkeyGuide.h"
#include "ui/MicrophonePicker.h"
#include "ui/OverlayPresentation.h"
#include "ui/PermissionsSection.h"
#include "ui/OtherAudioRow.h"
#include "ui/RecognitionProtocolRow.h"
#include "ui/ResourceChoiceRow.h"
#include "ui/RecordingEndsSection.h"
#include "ui/SecretField.h"
#include "ui/SettingsFooter.h"
#include "ui/SpeechCredentialsRows.h"
#include "ui/Symbols.h"
#include "ui/UiStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int pickerWidth = 190;

QVBoxLayout* boxColumn(QGroupBox& box, int spacing)
{
    auto* column = new QVBoxLayout(&box);
    column->setSpacing(spacing);
    column->setContentsMargins(8, 8, 8, 8);
    return column;
}

QLineEdit* roundedField(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

struct LanguageEntry {
    const char* title;
    const char* value;
};

const LanguageEntry languages[] = {{"自动 / 中英文混合", "zh-CN"}, {"英语", "en-US"}};

} // namespace

SettingsView::SettingsView(AppConfig& config, PermissionsProbe& permissions, SettingsActions actions, QWidget* parent)
    : QScrollArea(parent)
    , m_config(config)
    , m_actions(std::move(actions))
{
    setWidgetResizable(true);
    setMinimumSize(560, 580);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(22);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(buildHeader());
    m_firstRun = new FirstRunPanel(page);
    column->addWidget(m_firstRun);
    column->addWidget(buildSpeechBox());
    column->addWidget(buildPolishBox());
    column->addWidget(buildInputBox());
    if (m_actions.textSettings != nullptr) {
        column->addWidget(new TextSettingsSection(*m_actions.textSettings, m_actions.scriptUnavailable, page));
    }
    if (m_actions.appRules != nullptr) {
        column->addWidget(new AppRulesSection(*m_actions.appRules, page));
    }
    column->addWidget(new RecordingEndsSection(m_config, page));
    if (m_actions.autostart != nullptr) {
        column->addWidget(buildStartupBox());
    }
    m_permissionsSection = new PermissionsSection(permissions,
                                                  PermissionsSection::Actions{
                                                      m_actions.onRequestPermissions,
                                                      m_actions.onOpenInputMonitoringHelp,
                                                      m_actions.onOpenAccessibilityHelp,
                                                      m_actions.inputMethodStatus,
                                                  },
                                                  page);
    connect(m_permissionsSection, &PermissionsSection::shownChanged, this, &SettingsView::permissionsShown);
    connect(m_permissionsSection, &PermissionsSection::inputMethodShown, this, &SettingsView::showInputMethod);
    column->addWidget(m_permissionsSection);
    if (m_actions.hotkeySources) {
        m_hotkeySources = new HotkeySourcesSection(m_actions.onOpenControlCommandsHelp, page);
        column->addWidget(m_hotkeySources);
    }
    column->addWidget(buildLinkBox(QStringLiteral("本地输入历史"), QStringLiteral("自动保存原始录音与识别文字"),
                                   QStringLiteral("记录保留 30 天，过期后自动清理；历史文字可一键复制。"),
                                   QStringLiteral("打开输入历史"), m_actions.onOpenHistory));
    column->addWidget(buildLinkBox(QStringLiteral("个人常用词"), QStringLiteral("维护人名、公司名、产品名和专业术语"),
                                   QStringLiteral("常用词会同时提供给语音识别和轻度整理，提高专有名词准确率。"),
                                   QStringLiteral("管理常用词库"), m_actions.onOpenVocabulary));
    column->addStretch(1);
    setWidget(page);
    // Outside the scrolling page: saving and the latest message stay in view wherever the page is.
    m_footer = new SettingsFooter(m_config, m_actions.onSave, m_actions.onTry, this);
    // Saving starts the hotkey listener again, for a choice the sources may serve differently.
    connect(m_footer, &SettingsFooter::saveTried, this, &SettingsView::showHotkeySources);
    // A longer message may need another line.
    connect(m_footer, &SettingsFooter::statusShown, this, &SettingsView::placeFooter);

    connect(&m_config, &AppConfig::savedChanged, this, &SettingsView::showSaved);
    showSaved();
}

SettingsView::~SettingsView() = default;

SecretField* SettingsView::apiKeyField() const
{
    return m_speechCredentials->apiKeyField();
}

void SettingsView::refreshPermissions()
{
    m_permissionsSection->refresh();
    showHotkeySources();
}

QList<bool> SettingsView::shownPermissions() const
{
    return m_permissionsSection->shown();
}

QGroupBox* SettingsView::permissionsBox() const
{
    return m_permissionsSection;
}

QWidget* SettingsView::permissionRows() const
{
    return m_permissionsSection->rows();
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // Return saves from anywhere on the page, the way a dialog's default button does: it reaches
    // the page only when the focused field has no use for it (an open picker list keeps its Return
    // to pick an item). The button's own enabled state keeps a second save out during the
    // confirmation.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_footer->saveButton()->click();
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    placeFooter();
    if (m_firstRun->isVisibleTo(this)) {
        // The one thing a new user has to do first: the first field of the chosen credentials.
        if (m_config.credentialKind() == SpeechCredentialKind::appKey) {
            m_speechCredentials->appIDEdit()->setFocus();
        } else {
            m_speechCredentials->apiKeyField()->edit()->setFocus();
        }
    }
    // The permissions and the hotkey sources.
    refreshPermissions();
    // The entry may have been removed or edited by hand since the page was last on show.
    showLaunchAtLogin();
}

void SettingsView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeFooter();
}

void SettingsView::placeFooter()
{
    const int width = viewport()->width();
    const int height = m_footer->hasHeightForWidth() ? m_footer->heightForWidth(width) : m_footer->sizeHint().height();
    setViewportMargins(0, 0, 0, height);
    const QRect area = contentsRect();
    m_footer->setGeometry(area.left(), area.bottom() + 1 - height, width, height);
}

void SettingsView::showHotkeySources()
{
    if (m_hotkeySources != nullptr) {
        m_hotkeySources->showSources(m_actions.hotkeySources());
    }
}

void SettingsView::setSaveConfirmationDelay(std::chrono::milliseconds delay)
{
    m_footer->setSaveConfirmationDelay(delay);
}

QLabel* SettingsView::statusLabel() const
{
    return m_footer->statusLabel();
}

QPushButton* SettingsView::saveButton() const
{
    return m_footer->saveButton();
}

void SettingsView::setPermissionRefreshDelay(std::chrono::milliseconds delay)
{
    m_permissionsSection->setRefreshDelay(delay);
}

QWidget* SettingsView::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const QPixmap logo(QStringLiteral(":/AppLogo.png"));
    if (!logo.isNull()) {
        auto* image = new QLabel(header);
        image->setObjectName(QStringLiteral("appLogo"));
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled = logo.scaled(QSize(54, 54) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        image->setPixmap(scaled);
        image->setFixedSize(54, 54);
        image->setAlignment(Qt::AlignCenter);
        row->addWidget(image);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(UiStyle::styledLabel(QStringLiteral("声笺输入法"), UiStyle::TextStyle::Title2, QFont::Bold));
    m_subtitle = UiStyle::styledLabel(QString(), UiStyle::TextStyle::Subheadline);
    m_subtitle->setObjectName(QStringLiteral("hotkeyInstruction"));
    UiStyle::setTextColor(*m_subtitle, UiStyle::secondaryColor());
    texts->addWidget(m_subtitle);
    row->addLayout(texts);
    row->addStretch(1);
    return header;
}

QGroupBox* SettingsView::buildSpeechBox()
{
    auto* box = new QGroupBox(QStringLiteral("豆包语音识别 API"));
    QVBoxLayout* column = boxColumn(*box, 12);
    m_speechCredentials = new SpeechCredentialsRows(m_config, box);
    column->addWidget(m_speechCredentials);
    column->addWidget(UiStyle::fieldLabel(QStringLiteral("资源 ID（Resource ID）")));
    m_resourceID = roundedField(QStringLiteral("volc.seedasr.sauc.duration"), box);
    m_resourceChoice = new ResourceChoiceRow(m_config, *m_resourceID, m_actions.lastServedResource, box);
    column->addWidget(m_resourceChoice);
    column->addWidget(m_resourceID);
    column->addWidget(UiStyle::fieldLabel(QStringLiteral("服务地址（WebSocket）")));
    m_endpoint = roundedField(AppConfig::defaultEndpoint, box);
    column->addWidget(m_endpoint);
    m_recognitionProtocol = new RecognitionProtocolRow(m_config, box);
    column->addWidget(m_recognitionProtocol);
    column->addWidget(UiStyle::helpText(
        QStringLiteral("默认使用豆包流式语音识别模型 2.0 小时版；账号没有开通它时，“自动”会换用账号已开通的资源。"
                       "点击“测试连接”可在第一次录音前检查密钥和资源。")));
    m_connectionTest = new ConnectionTestRow(m_actions.onTestConnection, box);
    column->addWidget(m_connectionTest);
    AppConfig& config = m_config;
    bindLineEdit(
        *m_resourceID, [&config] { return config.resourceID(); },
        [&config](const QString& value) { config.setResourceID(value); }, &AppConfig::resourceIDChanged);
    bindLineEdit(
        *m_endpoint, [&config] { return config.endpoint(); },
        [&config](const QString& value) { config.setEndpoint(value); }, &AppConfig::endpointChanged);
    return box;
}

QGroupBox* SettingsView::buildPolishBox()
{
    auto* box = new QGroupBox(QStringLiteral("豆包轻度整理（默认执行）"));
    QVBoxLayout* column = boxColumn(*box, 12);
    column->addWidget(UiStyle::fieldLabel(QStringLiteral("火山方舟 API Key")));
    m_arkAPIKey = new SecretField(QStringLiteral("从火山方舟控制台复制"), box);
    column->addWidget(m_arkAPIKey);
    column->addWidget(UiStyle::fieldLabel(QStringLiteral("模型 ID")));
    m_arkModelID = roundedField(QStringLiteral("doubao-seed-2-1-lite-260915"), box);
    column->addWidget(m_arkModelID);
    column->addWidget(UiStyle::helpText(
        QStringLiteral("仅删除明显语气词和重复、修正明显错字并补标点；不会摘要、改写观点或遗漏有效信息。整理失败或未填"
                       "写 Key 时，自动使用原始识别文字。")));
    AppConfig& config = m_config;
    bindLineEdit(
        *m_arkAPIKey->edit(), [&config] { return config.arkAPIKey(); },
        [&config](const QString& value) { config.setArkAPIKey(value); }, &AppConfig::arkAPIKeyChanged);
    bindLineEdit(
        *m_arkModelID, [&config] { return config.arkModelID(); },
        [&config](const QString& value) { config.setArkModelID(value); }, &AppConfig::arkModelIDChanged);
    return box;
}

QGroupBox* SettingsView::buildInputBox()
{
    auto* box = new QGroupBox(QStringLiteral("输入方式"));
    QVBoxLayout* column = boxColumn(*box, 12);

    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->addWidget(new QLabel(QStringLiteral("录音快捷键")));
    shortcutRow->addStretch(1);
    m_hotkey = new QComboBox(box);
    m_hotkey->setFixedWidth(pickerWidth);
    for (HotkeyChoice choice : HotkeyChoices::all()) {
        m_hotkey->addItem(HotkeyChoices::title(choice), HotkeyChoices::rawValue(choice));
    }
    shortcutRow->addWidget(m_hotkey);
    column->addLayout(shortcutRow);

    m_hotkeyGuide = new HotkeyGuide(m_actions.fcitx5ConfigPath, box);
    column->addWidget(m_hotkeyGuide);

    m_copyOnly = new QCheckBox(QStringLiteral("只复制文字，不自动粘贴"), box);
    column->addWidget(m_copyOnly);
    m_restoreClipboard = new QCheckBox(QStringLiteral("粘贴后恢复剪贴板"), box);
    m_restoreClipboard->setToolTip(QStringLiteral("自动粘贴完成后，把剪贴板恢复为原来的内容；只复制文字时不恢复。"));
    column->addWidget(m_restoreClipboard);
    m_showInterim = new QCheckBox(QStringLiteral("边说边显示"), box);
    m_showInterim->setToolTip(QStringLiteral("通过 fcitx5 输入时，说话过程中的识别文字先以下划线显示在输入框里。"));
    column->addWidget(m_showInterim);
    m_showInterimNote =
        UiStyle::helpText(QStringLiteral("需要 fcitx5 和声笺插件才能边说边显示；当前不可用，此项暂不生效。"), box);
    m_showInterimNote->setObjectName(QStringLiteral("showInterimNote"));
    m_showInterimNote->hide();
    column->addWidget(m_showInterimNote);

    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(QStringLiteral("识别语言")));
    languageRow->addStretch(1);
    m_language = new QComboBox(box);
    m_language->setFixedWidth(pickerWidth);
    for (const LanguageEntry& entry : languages) {
        m_language->addItem(QString::fromUtf8(entry.title), QString::fromUtf8(entry.value));
    }
    languageRow->addWidget(m_language);
    column->addLayout(languageRow);
    buildMicrophoneRow(*box, *column);
    column->addWidget(new OtherAudioRow(m_config, box));

    connect(m_hotkey, &QComboBox::activated, this, [this](int index) {
        if (auto choice = HotkeyChoices::fromRawValue(m_hotkey->itemData(index).toString())) {
            m_config.setHotkey(*choice);
        }
    });
    connect(&m_config, &AppConfig::hotkeyChanged, this, &SettingsView::showHotkey);
    showHotkey();

    connect(m_language, &QComboBox::activated, this,
            [this](int index) { m_config.setLanguage(m_language->itemData(index).toString()); });
    connect(&m_config, &AppConfig::languageChanged, this, &SettingsView::showLanguage);
    showLanguage();

    m_copyOnly->setChecked(m_config.copyOnly());
    connect(m_copyOnly, &QCheckBox::toggled, this, [this](bool checked) { m_config.setCopyOnly(checked); });
    connect(&m_config, &AppConfig::copyOnlyChanged, this, [this] {
        if (m_copyOnly->isChecked() != m_config.copyOnly()) {
            m_copyOnly->setChecked(m_config.copyOnly());
        }
        // Nothing is pasted with copy-only on, so there is nothing to restore after.
        m_restoreClipboard->setEnabled(!m_config.copyOnly());
    });
    m_restoreClipboard->setChecked(m_config.restoreClipboard());
    m_restoreClipboard->setEnabled(!m_config.copyOnly());
    connect(m_restoreClipboard, &QCheckBox::toggled, this,
            [this](bool checked) { m_config.setRestoreClipboard(checked); });
    connect(&m_config, &AppConfig::restoreClipboardChanged, this, [this] {
        if (m_restoreClipboard->isChecked() != m_config.restoreClipboard()) {
            m_restoreClipboard->setChecked(m_config.restoreClipboard());
        }
    });
    m_showInterim->setChecked(m_config.showInterimInField());
    connect(m_showInterim, &QCheckBox::toggled, this,
            [this](bool checked) { m_config.setShowInterimInField(checked); });
    connect(&m_config, &AppConfig::showInterimInFieldChanged, this, [this] {
        if (m_showInterim->isChecked() != m_config.showInterimInField()) {
            m_showInterim->setChecked(m_config.showInterimInField());
        }
    });
    return box;
}

QGroupBox* SettingsView::buildStartupBox()
{
    auto* box = new QGroupBox(QStringLiteral("启动"));
    QVBoxLayout* column = boxColumn(*box, 12);
    m_launchAtLogin = new QCheckBox(QStringLiteral("登录时自动启动"), box);
    column->addWidget(m_launchAtLogin);
    column->addWidget(UiStyle::helpText(
        QStringLiteral("登录后在托盘中安静启动；只有需要你处理时（例如缺少 API Key 或权限）才打开主界面。")));
    showLaunchAtLogin();
    // Takes effect at once: the entry on disk is the setting.
    connect(m_launchAtLogin, &QCheckBox::toggled, this, &SettingsView::setLaunchAtLogin);
    return box;
}

void SettingsView::showLaunchAtLogin()
{
    if (m_launchAtLogin == nullptr) {
        return;
    }
    const bool enabled = m_actions.autostart->isEnabled();
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(enabled);
    m_config.setLaunchAtLogin(enabled);
}

void SettingsView::setLaunchAtLogin(bool enabled)
{
    if (const std::optional<QString> error = m_actions.autostart->setEnabled(enabled)) {
        m_config.setStatus(StatusLine::alert(*error));
    } else {
        m_config.setStatus(StatusLine::info(enabled ? QStringLiteral("已开启登录时自动启动。")
                                                    : QStringLiteral("已关闭登录时自动启动。")));
    }
    showLaunchAtLogin();
}

void SettingsView::buildMicrophoneRow(QGroupBox& box, QVBoxLayout& column)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("麦克风")));
    row->addStretch(1);
    m_microphone = new MicrophonePicker(m_config, m_actions.microphones, &box);
    m_microphone->setMinimumWidth(pickerWidth);
    m_microphone->setMaximumWidth(2 * pickerWidth);
    row->addWidget(m_microphone);
    column.addLayout(row);
    column.addWidget(
        UiStyle::helpText(QStringLiteral("录音时使用的麦克风；所选麦克风拔出或不可用时，自动改用系统默认麦克风。")));
}

QGroupBox* SettingsView::buildLinkBox(const QString& title, const QString& headline, const QString& help,
                                      const QString& buttonTitle, const std::function<void()>& action)
{
    auto* box = new QGroupBox(title);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(UiStyle::styledLabel(headline, UiStyle::TextStyle::Body));
    texts->addWidget(UiStyle::helpText(help));
    row->addLayout(texts, 1);
    auto* button = new QPushButton(buttonTitle, box);
    connect(button, &QPushButton::clicked, this, [action] {
        if (action) {
            action();
        }
    });
    row->addWidget(button);
    return box;
}

void SettingsView::bindLineEdit(QLineEdit& edit, const std::function<QString()>& get,
                                const std::function<void(const QString&)>& set, void (AppConfig::*changed)())
{
    edit.setText(get());
    connect(&edit, &QLineEdit::textEdited, this, set);
    QLineEdit* target = &edit;
    connect(&m_config, changed, this, [target, get] {
        const QString value = get();
        if (target->text() != value) {
            target->setText(value);
        }
    });
}

void SettingsView::showHotkey()
{
    m_hotkey->setCurrentIndex(m_hotkey->findData(HotkeyChoices::rawValue(m_config.hotkey())));
    m_hotkeyGuide->showChoices(m_config.savedHotkey(), m_config.hotkey());
}

void SettingsView::showSaved()
{
    m_subtitle->setText(HotkeyChoices::instruction(m_config.savedHotkey()));
    m_hotkeyGuide->showChoices(m_config.savedHotkey(), m_config.hotkey());
    m_firstRun->setVisible(!m_config.hasStoredSpeechCredentials());
}

void SettingsView::showInputMethod(const InputMethodStatus& status)
{
    // The choice is kept for when the input method is there; until then it does nothing.
    m_showInterim->setEnabled(status.available);
    m_showInterimNote->setVisible(!status.available);
}

void SettingsView::showLanguage()
{
    // An older stored language that is neither entry selects nothing until the user picks one.
    m_language->setCurrentIndex(m_language->findData(m_config.language()));
}
