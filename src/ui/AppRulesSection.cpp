/*
 * Shows the application rules as an editable table and writes each edit back to the settings. An
 * edit travels from the rows through tableRules() to store(), and rules come back from the
 * settings through showRules(), which rebuilds the rows. Two flags keep these paths from feeding
 * each other: m_filling mutes item changes while rows are built, and m_storing mutes the rebuild
 * while a change is saved. Row numbers double as indexes into m_shown, so the two must be replaced
 * together.
 */
#include "ui/AppRulesSection.h"

#include "config/AppRulesSettings.h"
#include "ui/UiStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order in the drop-down. Each entry carries its key as item data and is read back by that
// key, so reordering does not change what is stored.
constexpr AppRule::PasteKeys pasteChoices[]{AppRule::PasteKeys::Auto, AppRule::PasteKeys::CtrlV,
                                            AppRule::PasteKeys::CtrlShiftV, AppRule::PasteKeys::CopyOnly};

QString pasteLabel(AppRule::PasteKeys keys)
{
    switch (keys) {
    case AppRule::PasteKeys::CtrlV:
        return QStringLiteral("Ctrl+V");
    case AppRule::PasteKeys::CtrlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case AppRule::PasteKeys::CopyOnly:
        return QStringLiteral("仅复制");
    case AppRule::PasteKeys::Auto:
        break;
    }
    return QStringLiteral("自动");
}

// The flags leave out editing, so the cell can be ticked but not typed in. The table takes
// ownership once the item is set.
QTableWidgetItem* checkItem(bool checked)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

AppRulesSection::AppRulesSection(AppRulesSettings& settings, QWidget* parent)
    : QGroupBox(QStringLiteral("应用规则"), parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("appRules"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(UiStyle::helpText(
        QStringLiteral("按下快捷键时在前面的窗口决定用哪条规则；没有规则的应用按自动、全角、不加空格、轻度整理处理。"),
        this));

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("appRulesTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("应用"), QStringLiteral("粘贴键"), QStringLiteral("标点"),
                                        QStringLiteral("中英文之间加空格"), QStringLiteral("轻度整理")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ApplicationColumn, QHeaderView::Stretch);
    m_table->setMinimumHeight(220);
    column->addWidget(m_table);

    auto* row = new QHBoxLayout;
    m_application = new QComboBox(this);
    m_application->setObjectName(QStringLiteral("appRuleApplication"));
    m_application->setEditable(true);
    // Without this, Return would put the typed text into the drop-down list.
    m_application->setInsertPolicy(QComboBox::NoInsert);
    m_application->lineEdit()->setPlaceholderText(QStringLiteral("窗口类名或 app id，如 code"));
    // One character past the limit is let in, so an overlong name stays overlong and reaches
    // AppRules::applicationError() instead of being silently cut to a permitted length.
    m_application->lineEdit()->setMaxLength(AppRules::maxApplicationLength + 1);
    row->addWidget(m_application, 1);
    m_add = new QPushButton(QStringLiteral("添加"), this);
    m_add->setObjectName(QStringLiteral("appRuleAdd"));
    row->addWidget(m_add);
    m_remove = new QPushButton(QStringLiteral("删除"), this);
    m_remove->setObjectName(QStringLiteral("appRuleRemove"));
    row->addWidget(m_remove);
    m_reset = new QPushButton(QStringLiteral("恢复默认"), this);
    m_reset->setObjectName(QStringLiteral("appRulesReset"));
    row->addWidget(m_reset);
    column->addLayout(row);

    m_message = UiStyle::helpText(QString(), this);
    m_message->setObjectName(QStringLiteral("appRulesMessage"));
    m_message->setWordWrap(true);
    m_message->hide();
    column->addWidget(m_message);

    connect(m_add, &QPushButton::clicked, this, &AppRulesSection::addRule);
    m_application->lineEdit()->installEventFilter(this);
    connect(m_remove, &QPushButton::clicked, this, &AppRulesSection::removeSelected);
    connect(m_reset, &QPushButton::clicked, &m_settings, &AppRulesSettings::resetToDefaults);
    // setItem() raises itemChanged too. Storing at that point would have tableRules() read check
    // cells that do not exist yet in the row being built.
    connect(m_table, &QTableWidget::itemChanged, this, [this] {
        if (!m_filling) {
            store(tableRules());
        }
    });
    // This also brings the rows up to date after a reset, which goes straight to the settings.
    connect(&m_settings, &AppRulesSettings::appRulesChanged, this, &AppRulesSection::showRules);
    showRules();
    offerApplications();
    if (!m_settings.problem().isEmpty()) {
        showMessage(QStringLiteral("保存的应用规则有误，已跳过无法读取的部分。"), true);
    }
}

void AppRulesSection::showRules()
{
    if (m_storing) {
        return;
    }
    // Set until the last row is complete, because each cell placed below would otherwise trigger a
    // store.
    m_filling = true;
    m_shown = m_settings.appRules();
    m_table->setRowCount(0);
    for (const AppRule& rule : m_shown.rules()) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* name = new QTableWidgetItem(rule.application);
        // The name is not editable in place; to rename an application, its rule is removed and a
        // new one added.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_table->setItem(row, ApplicationColumn, name);

        auto* paste = new QComboBox(m_table);
        for (const AppRule::PasteKeys keys : pasteChoices) {
            paste->addItem(pasteLabel(keys), AppRuleKeys::pasteKeys(keys));
        }
        paste->setCurrentIndex(paste->findData(AppRuleKeys::pasteKeys(rule.pasteKeys)));
        // activated comes from the user's choice, not from setCurrentIndex(), so filling the row
        // stores nothing even without m_filling.
        connect(paste, &QComboBox::activated, this, [this] { store(tableRules()); });
        m_table->setCellWidget(row, PasteColumn, paste);

        auto* punctuation = new QComboBox(m_table);
        punctuation->addItem(QStringLiteral("全角"));
        punctuation->addItem(QStringLiteral("半角"));
        punctuation->setCurrentIndex(rule.punctuation == AppRule::Punctuation::HalfWidth ? 1 : 0);
        connect(punctuation, &QComboBox::activated, this, [this] { store(tableRules()); });
        m_table->setCellWidget(row, PunctuationColumn, punctuation);

        m_table->setItem(row, SpaceColumn, checkItem(rule.spaceHanLatin));
        m_table->setItem(row, PolishColumn, checkItem(rule.polish));
    }
    m_filling = false;
}

bool AppRulesSection::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the application field adds the rule and goes no further: on the settings page it
    // would save the settings.
    if (watched == m_application->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addRule();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void AppRulesSection::offerApplications()
{
    // Refilling the list replaces the field's text, so what was typed is set aside and put back.
    const QString typed = m_application->currentText();
    m_application->clear();
    m_application->addItems(m_settings.recentApplications());
    m_application->setCurrentText(typed);
}

// Lays the cells over a copy of m_shown, rule by rule, so fields without a column survive an edit.
// The loop stops at the shorter of the two, and a paste key that cannot be read keeps the rule's
// former value.
AppRules AppRulesSection::tableRules() const
{
    QList<AppRule> rules;
    for (int row = 0; row < m_table->rowCount() && row < m_shown.rules().size(); ++row) {
        AppRule rule = m_shown.rules().at(row);
        if (const auto* paste = qobject_cast<QComboBox*>(m_table->cellWidget(row, PasteColumn))) {
            rule.pasteKeys = AppRuleKeys::pasteKeysFrom(paste->currentData().toString()).value_or(rule.pasteKeys);
        }
        if (const auto* punctuation = qobject_cast<QComboBox*>(m_table->cellWidget(row, PunctuationColumn))) {
            rule.punctuation =
                punctuation->currentIndex() == 1 ? AppRule::Punctuation::HalfWidth : AppRule::Punctuation::FullWidth;
        }
        rule.spaceHanLatin = m_table->item(row, SpaceColumn)->checkState() == Qt::Checked;
        rule.polish = m_table->item(row, PolishColumn)->checkState() == Qt::Checked;
        rules.append(rule);
    }
    return AppRules(std::move(rules));
}

void AppRulesSection::addRule()
{
    const QString name = m_application->currentText();
    if (const std::optional<QString> error = AppRules::applicationError(name)) {
        showMessage(*error, true);
        return;
    }
    // Starts from the rows as they stand. Names are compared without case: with a rule for code,
    // adding Code is refused and the message names the existing one.
    QList<AppRule> rules = tableRules().rules();
    for (const AppRule& rule : rules) {
        if (rule.application.compare(name, Qt::CaseInsensitive) == 0) {
            showMessage(QStringLiteral("“%1”已有规则，请在表中修改。").arg(rule.application), true);
            return;
        }
    }
    AppRule rule;
    rule.application = name;
    // The new rule goes first, which is why row 0 is selected after the rebuild.
    rules.prepend(rule);
    store(AppRules(std::move(rules)));
    // store() held back the rebuild that the settings' signal would have caused, so the rows are
    // rebuilt here. After a refused store this drops the new rule from view again.
    showRules();
    // Confirms the addition only when the settings give back a rule under this exact name;
    // otherwise the error shown by store() stays up.
    if (m_settings.appRules().ruleFor(name).application == name) {
        m_application->setCurrentText(QString());
        m_table->selectRow(0);
        showMessage(QStringLiteral("已添加“%1”的规则。").arg(name), false);
    }
}

void AppRulesSection::removeSelected()
{
    // currentRow() is -1 when no cell is current.
    const int row = m_table->currentRow();
    if (row < 0) {
        showMessage(QStringLiteral("请先在表中选中一条规则。"), true);
        return;
    }
    // Taken from the table, whose order matches the rows, so the row number picks the right rule.
    QList<AppRule> rules = tableRules().rules();
    if (row < rules.size()) {
        rules.removeAt(row);
    }
    store(AppRules(std::move(rules)));
    showRules();
}

void AppRulesSection::store(const AppRules& rules)
{
    // A change made in a row leaves the rows as they are: rebuilding them here would delete the
    // cell whose signal is being handled.
    m_storing = true;
    // The settings' change signal can arrive inside this call, so m_storing must be set before it
    // and cleared right after, ahead of the error return; left set, it would block later rebuilds.
    const std::optional<QString> error = m_settings.setAppRules(rules);
    m_storing = false;
    if (error) {
        showMessage(*error, true);
        return;
    }
    // Read back from the settings, so the next tableRules() builds on what they hold. On an error
    // m_shown keeps its earlier rules.
    m_shown = m_settings.appRules();
    m_message->hide();
}

void AppRulesSection::showMessage(const QString& text, bool error)
{
    m_message->setText(text);
    if (error) {
        UiStyle::setTextColor(*m_message, QColor(0xc0, 0x39, 0x2b));
    } else {
        UiStyle::setTextColor(*m_message, palette().color(QPalette::PlaceholderText));
    }
    m_message->show();
}
