#pragma once

#include <QFrame>

class QLabel;

// The top of the settings page before a recognition key was ever saved: what to fill in, where
// the keys come from, and how to finish. The program cannot dictate without it, so it stands
// above everything else until the first save with a key.
class FirstRunPanel : public QFrame {
    Q_OBJECT
public:
    explicit FirstRunPanel(QWidget* parent = nullptr);

    // Every line of the panel, in order, for whoever needs to read them back.
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
