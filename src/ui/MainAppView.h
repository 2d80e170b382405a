#pragma once

#include "app/AppSection.h"
#include "ui/SettingsView.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppConfig;
class AppNavigation;
class HistoryStore;
class PermissionsProbe;
class QListWidget;
class QSplitter;
class RecordingRetry;
class VocabularyStore;

// The main window's content: a sidebar with the three entries under "声笺输入法" and the page of
// the selected entry. The sidebar and the navigation model follow each other both ways; a page is
// made afresh whenever another entry is chosen. Unsaved vocabulary text is kept across that and
// put back when the vocabulary page comes again.
class MainAppView : public QWidget {
    Q_OBJECT
public:
    struct Models {
        AppConfig& config;
        HistoryStore& historyStore;
        VocabularyStore& vocabularyStore;
        PermissionsProbe& permissions;
        // Recognises stored recordings again from the history page; none: no retry button.
        RecordingRetry* recordingRetry = nullptr;
    };
    // What the settings page passes back to the program; the two navigation actions are this
    // view's own and are filled in here.
    using Actions = SettingsActions;

    static constexpr int sidebarMinimumWidth = 170;
    static constexpr int sidebarIdealWidth = 190;
    static constexpr int sidebarMaximumWidth = 230;

    MainAppView(AppNavigation& navigation, Models models, Actions actions, QWidget* parent = nullptr);

    QListWidget* sidebar() const { return m_sidebar; }
    // The page on show and which entry it belongs to.
    QWidget* detail() const { return m_detail; }
    AppSection detailSection() const { return m_detailSection; }
    // The desktop reported a permission change: the settings page, when on show, reads them again.
    void refreshPermissions();
    // Vocabulary text typed and not saved, whether its page is on show or not; and putting such
    // text back (into the page when on show, else for when it comes).
    std::optional<QString> vocabularyDraft() const;
    void restoreVocabularyDraft(const QString& draft);

private:
    void showSelection();
    void showDetail(AppSection section);

    AppNavigation& m_navigation;
    Models m_models;
    Actions m_actions;
    QSplitter* m_splitter;
    QListWidget* m_sidebar;
    QWidget* m_detailHost = nullptr;
    QPointer<QWidget> m_detail;
    AppSection m_detailSection = AppSection::History;
    std::optional<QString> m_vocabularyDraft;
};
