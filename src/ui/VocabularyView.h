#pragma once

#include <QWidget>
#include <chrono>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class VocabularyStore;

// The 常用词库 page: the personal vocabulary as free text, saved through the store, which cleans
// it; the editor then shows the cleaned list. The draft is taken once, when the page is made.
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

private:
    void showCount();

    VocabularyStore& m_store;
    QPlainTextEdit* m_editor;
    QLabel* m_count;
    QPushButton* m_save;
    std::chrono::milliseconds m_confirmation = defaultSaveConfirmation;
};
