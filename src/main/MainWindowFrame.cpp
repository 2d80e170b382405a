#include "main/MainWindowFrame.h"

#include "config/SettingsFile.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

MainWindowFrame::MainWindowFrame(QSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("声笺输入法"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QSize size(940, 700);
    const QSize saved = m_settings.value(frameKey).toSize();
    if (saved.isValid() && saved.width() >= 200 && saved.height() >= 200) {
        size = saved;
    }
    resize(size);
    centre();
}

void MainWindowFrame::setContent(QWidget* content)
{
    layout()->addWidget(content);
    setMinimumSize(content->minimumSize());
}

void MainWindowFrame::closeEvent(QCloseEvent* event)
{
    rememberSize();
    hide();
    event->ignore();
}

void MainWindowFrame::centre()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindowFrame::rememberSize()
{
    m_settings.setValue(frameKey, size());
    SettingsFile::sync(m_settings);
}
