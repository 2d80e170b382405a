#pragma once

#include "app/OutputScript.h"

#include <QGroupBox>
#include <functional>

class QComboBox;
class QLabel;
class TextSettings;

// The settings page's "文字" box: the script dictated text goes out in. Where the conversion for
// the chosen script cannot be done (OpenCC's dictionaries are missing) it says so under the picker.
class TextSettingsSection : public QGroupBox {
    Q_OBJECT
public:
    // Why a script cannot be converted to; empty when it can.
    using Unavailable = std::function<QString(OutputScript)>;

    TextSettingsSection(TextSettings& settings, Unavailable unavailable, QWidget* parent = nullptr);

    QComboBox* scriptPicker() const { return m_script; }
    QLabel* scriptProblem() const { return m_problem; }

private:
    void showScript();

    TextSettings& m_settings;
    Unavailable m_unavailable;
    QComboBox* m_script = nullptr;
    QLabel* m_problem = nullptr;
};
