#include "main/QuitSignals.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end the handler uses. A signal handler can reach nothing else; there is only ever one
// QuitSignals in a process (the composition root's), and it restores the defaults when it goes.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    if (writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (writeEnd >= 0) {
        return; // already installed by another instance
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    m_notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier) {
        return;
    }
    for (const int signalNumber : handledSignals) {
        std::signal(signalNumber, SIG_DFL);
    }
    m_notifier.reset();
    const int write = writeEnd;
    writeEnd = -1;
    ::close(write);
    ::close(readEnd);
    readEnd = -1;
}

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    int last = 0;
    while (::read(readEnd, &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        Q_EMIT quitRequested(last);
    }
}
