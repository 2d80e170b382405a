#pragma once

#include "app/HotkeyChoice.h"

#include <QString>
#include <QWidget>

class QLabel;

// The lines under the shortcut picker: how the shortcut in use works (the saved one, which is the
// one listening), what a save would change it to, and a caution when the picked chord is one the
// input method or the desktop is likely to take for itself.
class HotkeyGuide : public QWidget {
    Q_OBJECT
public:
    // fcitx5ConfigPath: where fcitx5's trigger keys are read from; empty reads nothing.
    explicit HotkeyGuide(QString fcitx5ConfigPath, QWidget* parent = nullptr);

    void showChoices(HotkeyChoice saved, HotkeyChoice picked);

    QLabel* helpLabel() const { return m_help; }
    // Hidden when the picked shortcut needs no caution.
    QLabel* warningLabel() const { return m_warning; }

private:
    QString m_fcitx5ConfigPath;
    QLabel* m_help;
    QLabel* m_warning;
    std::optional<HotkeyChoice> m_warnedFor;
};
