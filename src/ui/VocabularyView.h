#pragma once

#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class VocabularyStore;

// The 常用词库 page: the personal vocabulary as free text, saved through the store, which cleans
// it; the editor then shows the cleaned list. The editor starts from the saved list, or from a
// draft the user left unsaved on an earlier visit.
class VocabularyView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultSaveConfirmation{1500};

    explicit VocabularyView(VocabularyStore& store, QWidget* parent = nullptr);

    void setSaveConfirmationDelay(std::chrono::milliseconds delay);

    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* saveButton() const { return m_save; }

    void save();

    // The editor's text when it differs from the saved list; nothing when there is nothing to lose.
    std::optional<QString> unsavedDraft() const;
    // Puts back text left unsaved on an earlier visit of the page.
    void restoreDraft(const QString& draft);

private:
    void showCount();
    QString savedText() const;

    VocabularyStore& m_store;
    QPlainTextEdit* m_editor;
    QLabel* m_count;
    QPushButton* m_save;
    std::chrono::milliseconds m_confirmation = defaultSaveConfirmation;
};
