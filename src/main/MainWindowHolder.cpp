#include "main/MainWindowHolder.h"

#include "main/IdleMemory.h"

MainWindowHolder::MainWindowHolder(Factory make, QObject* parent)
    : QObject(parent)
    , m_make(std::move(make))
{
    m_release.setSingleShot(true);
    m_release.setInterval(defaultReleaseDelay);
    connect(&m_release, &QTimer::timeout, this, &MainWindowHolder::release);
}

MainWindowHolder::~MainWindowHolder()
{
    // The controller points at the frame: it goes first.
    m_parts.controller.reset();
    m_parts.frame.reset();
}

void MainWindowHolder::present(AppSection section)
{
    present(std::optional<AppSection>(section));
}

void MainWindowHolder::present(std::optional<AppSection> section)
{
    m_release.stop();
    if (!m_parts.frame) {
        m_parts = m_make();
        connect(m_parts.frame.get(), &MainWindowFrame::closed, &m_release, qOverload<>(&QTimer::start));
    }
    m_parts.controller->present(section);
    Q_EMIT presented();
}

void MainWindowHolder::saveSizeNow()
{
    if (m_parts.frame) {
        m_parts.frame->saveSizeNow();
    }
}

void MainWindowHolder::release()
{
    // Shown again meanwhile by someone other than present() (a window manager, say): it stays.
    if (!m_parts.frame || m_parts.frame->isVisible()) {
        return;
    }
    if (m_beforeRelease) {
        m_beforeRelease(*m_parts.frame);
    }
    m_parts.controller.reset();
    m_parts.frame.reset();
    // What the window's drawing left behind goes back to the system: the program may now sit in
    // the tray for hours.
    IdleMemory::giveBack();
    Q_EMIT released();
}
