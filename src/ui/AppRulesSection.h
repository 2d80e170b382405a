#pragma once

#include "app/AppRules.h"

#include <QGroupBox>

class AppRulesSettings;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The settings page's "应用规则" box: one row per application, its paste keys, punctuation width,
// the space between Chinese and Latin words and whether its dictations are polished. An
// application is picked from the windows dictated into or typed as its window class / app id.
// Every change is stored at once.
class AppRulesSection : public QGroupBox {
    Q_OBJECT
public:
    enum Column { ApplicationColumn, PasteColumn, PunctuationColumn, SpaceColumn, PolishColumn, ColumnCount };

    explicit AppRulesSection(AppRulesSettings& settings, QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    QComboBox* applicationField() const { return m_application; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* message() const { return m_message; }

    // Adds a rule for the application in the field (the plain rule, to be changed in its row).
    void addRule();
    void removeSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRules();
    void offerApplications();
    void store(const AppRules& rules);
    AppRules tableRules() const;
    void showMessage(const QString& text, bool error);

    AppRulesSettings& m_settings;
    // What the rows were built from: the fields the table does not show are kept from here.
    AppRules m_shown;
    QTableWidget* m_table = nullptr;
    QComboBox* m_application = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_message = nullptr;
    bool m_filling = false;
    bool m_storing = false;
};
