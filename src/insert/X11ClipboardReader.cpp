#include "insert/X11ClipboardReader.h"

// clang-format off
// Qt before Xlib: Xlib's macros (Bool, Status) break Qt's headers.
#include <QDeadlineTimer>
#include <QList>

#include "x11/X11Display.h"
#include "x11/X11ErrorTrap.h"
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <poll.h>
#include <vector>

namespace {

// One conversion after another on a window of our own, each answer waited for until the deadline.
class Session {
public:
    Session(Display* display, QDeadlineTimer deadline)
        : m_display(display)
        , m_deadline(deadline)
    {
        X11ErrorTrap trap(display);
        m_clipboard = XInternAtom(display, "CLIPBOARD", False);
        m_property = XInternAtom(display, "VOXMERE_CLIPBOARD_READ", False);
        m_incr = XInternAtom(display, "INCR", False);
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, m_window, PropertyChangeMask);
        m_ready = trap.sync() == Success;
    }
    ~Session()
    {
        X11ErrorTrap trap(m_display);
        XDestroyWindow(m_display, m_window);
        trap.sync();
    }

    bool isReady() const { return m_ready; }
    bool hasOwner()
    {
        X11ErrorTrap trap(m_display);
        return XGetSelectionOwner(m_display, m_clipboard) != None;
    }
    Atom atom(const char* name)
    {
        X11ErrorTrap trap(m_display);
        return XInternAtom(m_display, name, False);
    }
    // The names of the given atoms, asked for together (one trip to the server, not one per atom);
    // an atom the server does not know is left out.
    QList<std::pair<Atom, QByteArray>> names(const QList<Atom>& atoms)
    {
        QList<std::pair<Atom, QByteArray>> named;
        if (atoms.isEmpty()) {
            return named;
        }
        std::vector<Atom> asked(atoms.begin(), atoms.end());
        std::vector<char*> answers(asked.size(), nullptr);
        {
            X11ErrorTrap trap(m_display);
            XGetAtomNames(m_display, asked.data(), static_cast<int>(asked.size()), answers.data());
            trap.sync();
        }
        for (std::size_t i = 0; i < asked.size(); ++i) {
            if (answers[i] != nullptr) {
                named.append({asked[i], QByteArray(answers[i])});
                XFree(answers[i]);
            }
        }
        return named;
    }

    enum class Result { Received, Refused, TooLarge, TimedOut };

    // The owner's data for target, at most budget bytes.
    Result receive(Atom target, qint64 budget, QByteArray& data, Atom* type = nullptr)
    {
        {
            X11ErrorTrap trap(m_display);
            XDeleteProperty(m_display, m_window, m_property);
            XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
            XFlush(m_display);
        }
        XEvent event;
        const bool answered = waitFor(
            event, [this](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == m_window; });
        if (!answered) {
            return Result::TimedOut;
        }
        if (event.xselection.property == None) {
            return Result::Refused;
        }
        Atom received = None;
        if (Result result = takeProperty(budget, data, received); result != Result::Received) {
            return result;
        }
        if (type != nullptr) {
            *type = received;
        }
        if (received != m_incr) {
            return Result::Received;
        }
        // In pieces: each new value of the property is the next one, an empty one the end. Taking
        // (deleting) a piece asks the owner for the next.
        data.clear();
        for (;;) {
            const bool more = waitFor(event, [this](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_property &&
                       e.xproperty.state == PropertyNewValue;
            });
            if (!more) {
                return Result::TimedOut;
            }
            QByteArray piece;
            Atom pieceType = None;
            if (Result result = takeProperty(budget - data.size(), piece, pieceType); result != Result::Received) {
                return result;
            }
            if (piece.isEmpty()) {
                if (type != nullptr) {
                    *type = pieceType;
                }
                return Result::Received;
            }
            data.append(piece);
        }
    }

private:
    Result takeProperty(qint64 budget, QByteArray& data, Atom& type)
    {
        X11ErrorTrap trap(m_display);
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        // First only the size, so an oversized format is never fetched.
        if (XGetWindowProperty(m_display, m_window, m_property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                               &after, &bytes) != Success) {
            return Result::Refused;
        }
        if (bytes != nullptr) {
            XFree(bytes);
            bytes = nullptr;
        }
        if (qint64(after) > budget) {
            XDeleteProperty(m_display, m_window, m_property);
            return Result::TooLarge;
        }
        if (XGetWindowProperty(m_display, m_window, m_property, 0, long((after + 3) / 4), True, AnyPropertyType, &type,
                               &format, &items, &after, &bytes) != Success) {
            return Result::Refused;
        }
        data.clear();
        if (bytes != nullptr) {
            // Xlib hands 32-bit items over as longs and 16-bit ones as shorts.
            if (format == 32) {
                const auto* values = reinterpret_cast<const long*>(bytes);
                for (unsigned long i = 0; i < items; ++i) {
                    const quint32 value = quint32(values[i]);
                    data.append(reinterpret_cast<const char*>(&value), sizeof value);
                }
            } else if (format == 16) {
                const auto* values = reinterpret_cast<const short*>(bytes);
                for (unsigned long i = 0; i < items; ++i) {
                    const quint16 value = quint16(values[i]);
                    data.append(reinterpret_cast<const char*>(&value), sizeof value);
                }
            } else {
                data = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(items));
            }
            XFree(bytes);
        }
        return Result::Received;
    }

    bool waitFor(XEvent& event, const std::function<bool(const XEvent&)>& wanted)
    {
        for (;;) {
            {
                X11Lock lock;
                while (XPending(m_display) > 0) {
                    XNextEvent(m_display, &event);
                    if (wanted(event)) {
                        return true;
                    }
                }
            }
            const qint64 remaining = m_deadline.remainingTime();
            if (remaining <= 0) {
                return false;
            }
            pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
            if (poll(&connection, 1, int(std::min<qint64>(remaining, INT_MAX))) < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    Display* m_display;
    QDeadlineTimer m_deadline;
    Atom m_clipboard = None;
    Atom m_property = None;
    Atom m_incr = None;
    Window m_window = None;
    bool m_ready = false;
};

} // namespace

X11ClipboardReader::X11ClipboardReader(QByteArray displayName, qint64 maxBytes, std::chrono::milliseconds within)
    : m_displayName(std::move(displayName))
    , m_maxBytes(maxBytes)
    , m_within(within)
{
}

std::optional<ClipboardContents> X11ClipboardReader::read()
{
    const QDeadlineTimer deadline(m_within);
    X11Display display(m_displayName);
    if (!display.isOpen()) {
        return std::nullopt;
    }
    Session session(display.get(), deadline);
    if (!session.isReady()) {
        return std::nullopt;
    }
    if (!session.hasOwner()) {
        return ClipboardContents{};
    }
    // The list of formats: atoms, 32 bits each. An owner offers a few dozen at most.
    QByteArray list;
    Atom listType = None;
    constexpr qint64 maxTargets = 1024;
    if (session.receive(session.atom("TARGETS"), maxTargets * 4, list, &listType) != Session::Result::Received ||
        listType != XA_ATOM) {
        return std::nullopt;
    }
    QList<Atom> atoms;
    for (qsizetype at = 0; at + 4 <= list.size(); at += 4) {
        quint32 value = 0;
        memcpy(&value, list.constData() + at, sizeof value);
        atoms.append(Atom(value));
    }
    QList<std::pair<Atom, QByteArray>> wanted;
    bool hasPlainText = false;
    Atom utf8 = None;
    for (const auto& [atom, name] : session.names(atoms)) {
        if (name == "UTF8_STRING") {
            utf8 = atom;
        } else if (name.contains('/') && !name.startsWith("application/x-qt-")) {
            hasPlainText = hasPlainText || name == "text/plain";
            wanted.append({atom, name});
        }
    }
    if (!hasPlainText && utf8 != None) {
        wanted.append({utf8, QByteArrayLiteral("text/plain")});
    }

    ClipboardContents contents;
    qint64 total = 0;
    for (const auto& [atom, name] : wanted) {
        QByteArray bytes;
        switch (session.receive(atom, m_maxBytes - total - name.size(), bytes)) {
        case Session::Result::Received:
            break;
        case Session::Result::Refused:
            continue; // offered but not given: nothing to keep of it
        case Session::Result::TooLarge:
        case Session::Result::TimedOut:
            return std::nullopt;
        }
        total += name.size() + bytes.size();
        if (total > m_maxBytes) {
            return std::nullopt;
        }
        contents.append({QString::fromLatin1(name), std::move(bytes)});
    }
    return contents;
}
