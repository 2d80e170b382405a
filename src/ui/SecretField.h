#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// A key entry: a masked line edit with a "显示"/"隐藏" button. Revealing only switches how the same
// field is drawn, so the typed text stays as it is.
class SecretField : public QWidget {
    Q_OBJECT
public:
    SecretField(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QPushButton* revealButton() const { return m_reveal; }
    bool isRevealed() const;
    void setRevealed(bool revealed);

Q_SIGNALS:
    void revealedChanged();

private:
    QLineEdit* m_edit;
    QPushButton* m_reveal;
};
