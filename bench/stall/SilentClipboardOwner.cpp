// silent-clipboard-owner: an X client that takes the CLIPBOARD selection and never answers a
// request for its contents, as a program that hangs while owning the clipboard does. Every line
// "own" on standard input makes it take the selection (again) and answer "owned"; it ends when its
// standard input closes (or after ten minutes, so it never outlives a broken run).
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("silent-clipboard-owner: no X display\n", stderr);
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    std::string pending;
    const std::time_t end = std::time(nullptr) + 10 * 60;
    while (std::time(nullptr) < end) {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (XPending(display) == 0 && poll(fds, 2, 1000) < 0) {
            break;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // A SelectionRequest is left unanswered on purpose; the requestor waits for nothing.
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t line = 0;
            while ((line = pending.find('\n')) != std::string::npos) {
                if (pending.compare(0, line, "own") == 0) {
                    XSetSelectionOwner(display, clipboard, window, CurrentTime);
                    XSync(display, False);
                    std::puts(XGetSelectionOwner(display, clipboard) == window ? "owned" : "not owner");
                    std::fflush(stdout);
                }
                pending.erase(0, line + 1);
            }
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
