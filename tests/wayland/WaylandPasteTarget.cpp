// A native Wayland Qt program with one text field, standing in for the application a user dictates
// into. "--app-id ID" sets the app id the compositor shows (a terminal's, say); "--multiline" makes
// the field a multi-line one. It prints "FOCUS" when the field has the keyboard focus, "FOCUS-OUT"
// when it loses it (its window stopped being active, say), "TEXT:<text>" on every change (backslash
// and line feed written as \\ and \n) and "KEY:<sequence>" for every key pressed with Control held.

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

template <typename Field> class ReportingField final : public Field {
public:
    explicit ReportingField(QTextStream& out, QWidget* parent)
        : Field(parent)
        , m_out(out)
    {
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        Field::focusInEvent(event);
        m_out << "FOCUS" << Qt::endl;
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        Field::focusOutEvent(event);
        m_out << "FOCUS-OUT" << Qt::endl;
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->modifiers() & Qt::ControlModifier) != 0 && event->key() != Qt::Key_Control &&
            event->key() != Qt::Key_Shift) {
            const QKeyCombination combination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
            m_out << "KEY:" << QKeySequence(combination).toString(QKeySequence::PortableText) << Qt::endl;
        }
        Field::keyPressEvent(event);
    }

private:
    QTextStream& m_out;
};

} // namespace

int main(int argc, char* argv[])
{
    QString appId = QStringLiteral("voxmere-wayland-paste-target");
    bool multiline = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--app-id") == 0 && i + 1 < argc) {
            appId = QString::fromLocal8Bit(argv[++i]);
        } else if (qstrcmp(argv[i], "--multiline") == 0) {
            multiline = true;
        }
    }
    QApplication::setDesktopFileName(appId);
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Voxmere Wayland paste target"));
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    if (multiline) {
        auto* edit = new ReportingField<QPlainTextEdit>(out, &window);
        QObject::connect(edit, &QPlainTextEdit::textChanged, &window,
                         [&out, edit] { out << "TEXT:" << escaped(edit->toPlainText()) << Qt::endl; });
        field = edit;
    } else {
        auto* edit = new ReportingField<QLineEdit>(out, &window);
        QObject::connect(edit, &QLineEdit::textChanged, &window,
                         [&out](const QString& text) { out << "TEXT:" << escaped(text) << Qt::endl; });
        field = edit;
    }
    layout->addWidget(field);
    window.show();
    field->setFocus();
    return QApplication::exec();
}
