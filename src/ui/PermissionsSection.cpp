#include "ui/PermissionsSection.h"

#include "app/PermissionsProbe.h"
#include "ui/OverlayPresentation.h"
#include "ui/Symbols.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

PermissionsSection::PermissionsSection(PermissionsProbe& permissions, Actions actions, QWidget* parent)
    : QGroupBox(QStringLiteral("系统权限"), parent)
    , m_permissions(permissions)
    , m_actions(std::move(actions))
    , m_refreshAfterRequest(this)
{
    m_refreshAfterRequest.setObjectName(QStringLiteral("permissionRefresh"));
    m_refreshAfterRequest.setSingleShot(true);
    m_refreshAfterRequest.setInterval(defaultRefreshDelay);
    connect(&m_refreshAfterRequest, &QTimer::timeout, this, &PermissionsSection::refresh);
    m_probes.setMaxThreadCount(1);
    m_probes.setObjectName(QStringLiteral("permissionProbes"));

    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    column->setContentsMargins(8, 8, 8, 8);
    column->setAlignment(Qt::AlignHCenter);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("permissionRows"));
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(9);
    for (const QString& title :
         {QStringLiteral("麦克风"), QStringLiteral("模拟按键（自动粘贴）"), QStringLiteral("全局快捷键")}) {
        auto* line = new QHBoxLayout;
        auto* icon = new QLabel(rows);
        icon->setFixedSize(16, 16);
        line->addWidget(icon);
        line->addWidget(new QLabel(title, rows));
        line->addStretch(1);
        QLabel* state =
            UiStyle::styledLabel(QStringLiteral("待授权"), UiStyle::TextStyle::Caption, QFont::Normal, rows);
        UiStyle::setTextColor(*state, UiStyle::secondaryColor());
        line->addWidget(state);
        rowColumn->addLayout(line);
        m_rowWidgets.append(Row{icon, state});
    }
    if (m_actions.inputMethodStatus) {
        buildInputMethodRow(*rows, *rowColumn);
    }

    auto* buttons = new QHBoxLayout;
    auto* request = new QPushButton(QStringLiteral("申请所需权限"), rows);
    connect(request, &QPushButton::clicked, this, &PermissionsSection::request);
    buttons->addWidget(request);
    // Linux has no privacy panel: the rows say what the program needs in this desktop's words.
    auto* inputHelp = new QPushButton(QStringLiteral("全局快捷键设置"), rows);
    connect(inputHelp, &QPushButton::clicked, this, [this] { openHelp(m_actions.onOpenInputMonitoringHelp); });
    buttons->addWidget(inputHelp);
    auto* keysHelp = new QPushButton(QStringLiteral("模拟按键设置"), rows);
    connect(keysHelp, &QPushButton::clicked, this, [this] { openHelp(m_actions.onOpenAccessibilityHelp); });
    buttons->addWidget(keysHelp);
    buttons->addStretch(1);
    rowColumn->addLayout(buttons);
    m_helpNote = UiStyle::helpText(QString());
    m_helpNote->setObjectName(QStringLiteral("permissionsHelpNote"));
    m_helpNote->setTextFormat(Qt::PlainText);
    m_helpNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UiStyle::setTextColor(*m_helpNote, AccentColors::red());
    m_helpNote->hide();
    rowColumn->addWidget(m_helpNote);
    column->addWidget(rows);
    m_rows = rows;
    // Until the first probe answers, every permission shows as still to be granted.
    showGranted(m_shown);
}

PermissionsSection::~PermissionsSection()
{
    m_probes.waitForDone();
}

void PermissionsSection::setRefreshDelay(std::chrono::milliseconds delay)
{
    m_refreshAfterRequest.setInterval(delay);
}

void PermissionsSection::refresh()
{
    if (m_probeRunning) {
        m_probeAgain = true;
        return;
    }
    m_probeRunning = true;
    m_probes.start([this] {
        const QList<bool> granted{m_permissions.microphoneAuthorized(), m_permissions.accessibilityTrusted(),
                                  m_permissions.inputMonitoringAllowed()};
        // Asking fcitx5 is a session-bus round trip: it belongs off the GUI thread as well.
        const std::optional<InputMethodStatus> inputMethod =
            m_actions.inputMethodStatus ? std::optional(m_actions.inputMethodStatus()) : std::nullopt;
        // Queued to the page; dropped if the page is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, granted, inputMethod] {
                m_probeRunning = false;
                showGranted(granted);
                if (inputMethod) {
                    showInputMethod(*inputMethod);
                }
                if (m_probeAgain) {
                    m_probeAgain = false;
                    refresh();
                }
            },
            Qt::QueuedConnection);
    });
}

void PermissionsSection::showGranted(const QList<bool>& granted)
{
    // Rows are updated in place: the same widgets at the same size, so nothing on the page moves.
    m_shown = granted;
    for (qsizetype i = 0; i < m_rowWidgets.size() && i < granted.size(); ++i) {
        const Row& row = m_rowWidgets[i];
        row.icon->setPixmap(Symbols::pixmap(
            granted[i] ? Symbols::Symbol::CheckmarkCircleFill : Symbols::Symbol::ExclamationmarkCircleFill,
            granted[i] ? AccentColors::green() : AccentColors::orange(), 16, devicePixelRatioF()));
        row.state->setText(granted[i] ? QStringLiteral("已允许") : QStringLiteral("待授权"));
    }
    Q_EMIT shownChanged();
}

void PermissionsSection::buildInputMethodRow(QWidget& rows, QVBoxLayout& column)
{
    auto* line = new QHBoxLayout;
    m_inputMethodIcon = new QLabel(&rows);
    m_inputMethodIcon->setFixedSize(16, 16);
    line->addWidget(m_inputMethodIcon);
    line->addWidget(new QLabel(QStringLiteral("输入法上屏（fcitx5）"), &rows));
    line->addStretch(1);
    m_inputMethodState = UiStyle::styledLabel(QString(), UiStyle::TextStyle::Caption, QFont::Normal, &rows);
    m_inputMethodState->setObjectName(QStringLiteral("inputMethodState"));
    UiStyle::setTextColor(*m_inputMethodState, UiStyle::secondaryColor());
    line->addWidget(m_inputMethodState);
    column.addLayout(line);
    m_inputMethodHelp = UiStyle::helpText(QString());
    m_inputMethodHelp->setObjectName(QStringLiteral("inputMethodHelp"));
    m_inputMethodHelp->hide();
    column.addWidget(m_inputMethodHelp);
}

void PermissionsSection::showInputMethod(const InputMethodStatus& status)
{
    if (m_inputMethodIcon == nullptr) {
        return;
    }
    m_inputMethodIcon->setPixmap(Symbols::pixmap(
        status.available ? Symbols::Symbol::CheckmarkCircleFill : Symbols::Symbol::ExclamationmarkCircleFill,
        status.available ? AccentColors::green() : AccentColors::orange(), 16, devicePixelRatioF()));
    m_inputMethodState->setText(status.state);
    m_inputMethodHelp->setText(status.help);
    m_inputMethodHelp->setVisible(!status.help.isEmpty());
    Q_EMIT inputMethodShown(status);
}

void PermissionsSection::openHelp(const HelpOpener& opener)
{
    const std::optional<QString> problem = opener ? opener() : std::nullopt;
    m_helpNote->setText(problem.value_or(QString()));
    m_helpNote->setVisible(problem.has_value());
}

void PermissionsSection::request()
{
    if (m_actions.onRequest) {
        m_actions.onRequest();
    }
    m_refreshAfterRequest.start();
}
