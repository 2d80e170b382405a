#pragma once

#include <QWidget>
#include <functional>

class AppConfig;
class QComboBox;
class QLabel;
class QLineEdit;

// The "资源 ID" choice of the settings page: 自动 or 固定 (the resource id field, used only when
// fixed; typing in it chooses 固定), and which model and resource served the last dictation.
class ResourceChoiceRow : public QWidget {
    Q_OBJECT
public:
    // lastServed: the model and resource that served the newest completed dictation, as shown
    // ("模型 1.0（volc.bigasr.sauc.duration）"); "" when none has.
    ResourceChoiceRow(AppConfig& config, QLineEdit& resourceField, std::function<QString()> lastServed,
                      QWidget* parent = nullptr);

    QComboBox* picker() const { return m_picker; }
    QLabel* servedLabel() const { return m_served; }
    // Reads lastServed again.
    void showServed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showChoice();

    AppConfig& m_config;
    QLineEdit& m_field;
    std::function<QString()> m_lastServed;
    QComboBox* m_picker;
    QLabel* m_served;
};
