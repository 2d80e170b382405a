#include "main/MainWindowHolder.h"

#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    // Pictures drawn for the pages, and the heap they were freed to, go back to the system: the
    // program may now sit in the tray for hours.
    QPixmapCache::clear();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    Q_EMIT released();
}
