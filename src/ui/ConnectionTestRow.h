#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// "测试连接" on the settings page: asks for one check with the saved settings and shows its answer.
class ConnectionTestRow : public QWidget {
    Q_OBJECT
public:
    using Reply = std::function<void(bool ok, const QString& message)>;
    // Starts a check and calls the reply once with its answer; unset leaves the button disabled.
    using Starter = std::function<void(Reply)>;

    explicit ConnectionTestRow(Starter start, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }
    QLabel* resultLabel() const { return m_result; }
    // An answer that came without the button (the check after the first save of a key).
    void showResult(bool ok, const QString& message);

private:
    void run();

    Starter m_start;
    QPushButton* m_button;
    QLabel* m_result;
};
