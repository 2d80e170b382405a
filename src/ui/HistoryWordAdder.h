#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

// 加入词库 under a history card's 详情: the text selected in the card goes into a field where it can
// be corrected (the recogniser got the name wrong; the user types it right), then 添加 asks for it
// to be added. Enter in the field adds as well, Escape or 取消 closes the field.
class HistoryWordAdder : public QWidget {
    Q_OBJECT
public:
    // selection answers the text selected in the card now ("" for none).
    explicit HistoryWordAdder(std::function<QString()> selection, QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_start; }
    QLineEdit* wordField() const { return m_word; }
    QPushButton* addButton() const { return m_add; }
    bool isEditing() const;
    // Back to the single button, the field emptied (after an addition, or when the card changes).
    void reset();

Q_SIGNALS:
    void addRequested(const QString& word);

private:
    void start();

    std::function<QString()> m_selection;
    QPushButton* m_start;
    QWidget* m_editor;
    QLineEdit* m_word;
    QPushButton* m_add;
    QPushButton* m_cancel;
};
