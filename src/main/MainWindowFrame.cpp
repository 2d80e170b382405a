/*
 * Shows the main window at its saved size, and hides it instead of closing it. A resize restarts a
 * single-shot timer; its timeout, a close or the destructor then leads to rememberSize(), which
 * writes the settings. These are held by reference and must outlive the frame, as the destructor
 * may still write.
 */
#include "main/MainWindowFrame.h"

#include "config/SettingsFile.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

MainWindowFrame::MainWindowFrame(QSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    m_sizeSave.setSingleShot(true);
    m_sizeSave.setInterval(defaultSizeSaveDelay);
    connect(&m_sizeSave, &QTimer::timeout, this, &MainWindowFrame::rememberSize);
    setWindowTitle(QStringLiteral("声笺输入法"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QSize size(940, 700);
    const QSize saved = m_settings.value(frameKey).toSize();
    // A missing value gives an invalid size, and a side under 200 is refused, so a saved 150 × 700
    // opens as 940 × 700.
    if (saved.isValid() && saved.width() >= 200 && saved.height() >= 200) {
        size = saved;
    }
    resize(size);
    centre();
    // The first size is the one just read, not a change.
    m_sizeSave.stop();
}

MainWindowFrame::~MainWindowFrame()
{
    saveSizeNow();
}

void MainWindowFrame::saveSizeNow()
{
    if (m_sizeSave.isActive()) {
        m_sizeSave.stop();
        rememberSize();
    }
}

void MainWindowFrame::setContent(QWidget* content)
{
    layout()->addWidget(content);
    setMinimumSize(content->minimumSize());
}

void MainWindowFrame::closeEvent(QCloseEvent* event)
{
    m_sizeSave.stop();
    rememberSize();
    hide();
    event->ignore();
    // The hint runs only while the flag is unset, and the flag is stored only when the hint
    // returns true.
    if (m_closeHint && !m_settings.value(closeHintKey, false).toBool() && m_closeHint()) {
        m_settings.setValue(closeHintKey, true);
        SettingsFile::sync(m_settings);
    }
    Q_EMIT closed();
}

void MainWindowFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The size set before the first show arrives without an old size: that is no change.
    if (event->oldSize().isValid() && event->oldSize() != event->size()) {
        // Starting a running timer begins its delay again, so steps closer together than the delay
        // end in one write.
        m_sizeSave.start();
    }
}

void MainWindowFrame::centre()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // With 1920 × 1080 available from 0, 0, a 940 × 700 window lands at 490, 190.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindowFrame::rememberSize()
{
    // A maximised or full-screen size is the screen's, not one the user chose for the window.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
        return;
    }
    if (m_settings.value(frameKey).toSize() == size()) {
        return;
    }
    m_settings.setValue(frameKey, size());
    SettingsFile::sync(m_settings);
}
