#include "ui/MainAppView.h"

#include "config/AppConfig.h"
#include "ui/AppNavigation.h"
#include "ui/HistoryView.h"
#include "ui/SettingsView.h"
#include "ui/Symbols.h"
#include "ui/UiStyle.h"
#include "ui/VocabularyView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>
#include <utility>

namespace {

struct SidebarRow {
    AppSection section;
    const char* title;
    Symbols::Symbol symbol;
};

const SidebarRow sidebarRows[] = {
    {AppSection::History, "输入历史", Symbols::Symbol::ClockArrowCirclepath},
    {AppSection::Vocabulary, "常用词库", Symbols::Symbol::TextBadgePlus},
    {AppSection::Settings, "设置", Symbols::Symbol::Gearshape},
};

} // namespace

MainAppView::MainAppView(AppNavigation& navigation, Models models, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_models(models)
    , m_actions(std::move(actions))
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new QListWidget)
{
    setMinimumSize(820, 600);
    // The settings page switches entries in place.
    m_actions.onOpenHistory = [this] { m_navigation.setSelection(AppSection::History); };
    m_actions.onOpenVocabulary = [this] { m_navigation.setSelection(AppSection::Vocabulary); };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    auto* sidebarColumn = new QWidget;
    sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    sidebarColumn->setMaximumWidth(sidebarMaximumWidth);
    auto* column = new QVBoxLayout(sidebarColumn);
    column->setContentsMargins(8, 12, 8, 8);
    column->setSpacing(4);
    QLabel* header = UiStyle::fieldLabel(QStringLiteral("声笺输入法"), sidebarColumn);
    header->setContentsMargins(8, 0, 0, 0);
    column->addWidget(header);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setSpacing(2);
    QPalette sidebarPalette = m_sidebar->palette();
    sidebarPalette.setColor(QPalette::Base, sidebarPalette.color(QPalette::Window));
    m_sidebar->setPalette(sidebarPalette);
    for (const SidebarRow& row : sidebarRows) {
        auto* item = new QListWidgetItem(Symbols::icon(row.symbol, UiStyle::primaryColor(), 18),
                                         QString::fromUtf8(row.title), m_sidebar);
        item->setData(Qt::UserRole, AppSections::rawValue(row.section));
    }
    column->addWidget(m_sidebar, 1);
    m_splitter->addWidget(sidebarColumn);
    m_splitter->setCollapsible(0, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = m_sidebar->selectedItems();
        if (selected.isEmpty()) {
            m_navigation.setSelection(std::nullopt);
        } else {
            m_navigation.setSelection(AppSections::fromRawValue(selected.first()->data(Qt::UserRole).toString()));
        }
    });
    connect(&m_navigation, &AppNavigation::selectionChanged, this, &MainAppView::showSelection);

    m_detailHost = new QWidget;
    auto* hostLayout = new QVBoxLayout(m_detailHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(m_detailHost);
    m_splitter->setCollapsible(1, false);
    m_splitter->setSizes({sidebarIdealWidth, 940 - sidebarIdealWidth});
    showDetail(m_navigation.selection().value_or(AppSection::History));
    showSelection();
}

void MainAppView::showSelection()
{
    const std::optional<AppSection> selection = m_navigation.selection();
    // Mirror the model in the list without echoing it back.
    const QSignalBlocker blocker(m_sidebar);
    m_sidebar->clearSelection();
    if (selection) {
        for (int i = 0; i < m_sidebar->count(); ++i) {
            if (m_sidebar->item(i)->data(Qt::UserRole).toString() == AppSections::rawValue(*selection)) {
                m_sidebar->item(i)->setSelected(true);
                m_sidebar->setCurrentRow(i, QItemSelectionModel::Current);
            }
        }
    }
    m_sidebar->viewport()->update();
    // No selection shows the history page.
    const AppSection wanted = selection.value_or(AppSection::History);
    if (wanted != m_detailSection || m_detail == nullptr) {
        showDetail(wanted);
    }
}

void MainAppView::refreshPermissions()
{
    if (auto* settings = qobject_cast<SettingsView*>(m_detail.data()); settings != nullptr && settings->isVisible()) {
        settings->refreshPermissions();
    }
}

std::optional<QString> MainAppView::vocabularyDraft() const
{
    if (auto* vocabulary = qobject_cast<VocabularyView*>(m_detail.data())) {
        return vocabulary->unsavedDraft();
    }
    return m_vocabularyDraft;
}

void MainAppView::restoreVocabularyDraft(const QString& draft)
{
    if (auto* vocabulary = qobject_cast<VocabularyView*>(m_detail.data())) {
        vocabulary->restoreDraft(draft);
    } else {
        m_vocabularyDraft = draft;
    }
}

void MainAppView::showDetail(AppSection section)
{
    QWidget* page = nullptr;
    switch (section) {
    case AppSection::History: {
        auto* history = new HistoryView(m_models.historyStore, m_models.recordingRetry);
        history->setVocabulary(&m_models.vocabularyStore);
        history->setHotkey(m_models.config.savedHotkey());
        connect(&m_models.config, &AppConfig::savedChanged, history,
                [history, &config = m_models.config] { history->setHotkey(config.savedHotkey()); });
        page = history;
        break;
    }
    case AppSection::Vocabulary: {
        auto* vocabulary = new VocabularyView(m_models.vocabularyStore);
        if (m_vocabularyDraft) {
            vocabulary->restoreDraft(*std::exchange(m_vocabularyDraft, std::nullopt));
        }
        page = vocabulary;
        break;
    }
    case AppSection::Settings:
        page = new SettingsView(m_models.config, m_models.permissions, m_actions);
        break;
    }
    if (auto* vocabulary = qobject_cast<VocabularyView*>(m_detail.data())) {
        m_vocabularyDraft = vocabulary->unsavedDraft();
    }
    if (m_detail != nullptr) {
        // The settings page's own buttons lead here; let their click finish first.
        m_detail->hide();
        m_detailHost->layout()->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    m_detailHost->layout()->addWidget(page);
    m_detail = page;
    m_detailSection = section;
}
