// A native Wayland Qt program with one line edit, standing in for the application a user dictates
// into. "--app-id ID" sets the app id the compositor shows (a terminal's, say). It prints
// "FOCUS" when the line edit has the keyboard focus, "TEXT:<text>" on every change and
// "KEY:<sequence>" for every key pressed with Control held.

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ReportingLineEdit final : public QLineEdit {
public:
    explicit ReportingLineEdit(QTextStream& out, QWidget* parent)
        : QLineEdit(parent)
        , m_out(out)
    {
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        m_out << "FOCUS" << Qt::endl;
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->modifiers() & Qt::ControlModifier) != 0 && event->key() != Qt::Key_Control &&
            event->key() != Qt::Key_Shift) {
            const QKeyCombination combination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
            m_out << "KEY:" << QKeySequence(combination).toString(QKeySequence::PortableText) << Qt::endl;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    QTextStream& m_out;
};

} // namespace

int main(int argc, char* argv[])
{
    QString appId = QStringLiteral("voxmere-wayland-paste-target");
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--app-id") == 0) {
            appId = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QApplication::setDesktopFileName(appId);
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Voxmere Wayland paste target"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new ReportingLineEdit(out, &window);
    layout->addWidget(edit);
    QObject::connect(edit, &QLineEdit::textChanged, &window,
                     [&out](const QString& text) { out << "TEXT:" << text << Qt::endl; });
    window.show();
    edit->setFocus();
    return QApplication::exec();
}
