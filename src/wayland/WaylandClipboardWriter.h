#pragma once

#include "app/ClipboardWriter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <chrono>
#include <memory>

class WaylandConnection;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;

// The seat's clipboard through the data-control protocol: set without any window of ours having
// focus, and served from this process to every reader until another program copies something.
class WaylandClipboardWriter final : public QObject, public ClipboardWriter {
    Q_OBJECT
public:
    struct Timeouts {
        // For the compositor to confirm a new selection.
        std::chrono::milliseconds confirm{1000};
        // For one reader to take the text; a reader that stalls longer is cut off.
        std::chrono::milliseconds transfer{5000};
    };

    explicit WaylandClipboardWriter(WaylandConnection& connection, QObject* parent = nullptr)
        : WaylandClipboardWriter(connection, Timeouts{}, parent)
    {
    }
    WaylandClipboardWriter(WaylandConnection& connection, Timeouts timeouts, QObject* parent = nullptr);
    ~WaylandClipboardWriter() override;

    // Whether the compositor offers data-control for our seat.
    bool isAvailable() const { return m_device != nullptr; }

    // Without data-control the clipboard is left alone and ownsClipboard() stays false, so a
    // paste is never posted on a clipboard that does not hold the text.
    void setText(const QString& text) override;
    quint64 clipboardChangeCount() const override { return m_changeCount; }
    bool ownsClipboard() const override { return m_source != nullptr; }
    // Not read back on Wayland yet (each format of another program's selection would have to be
    // received through a pipe), so "粘贴后恢复剪贴板" has nothing to restore here: always nothing.
    void readContents(qint64 maxBytes, ContentsAnswer answer) override;
    // Serves exactly these formats until another program copies something.
    void setContents(const ClipboardContents& contents) override;

    // The types the text is offered as, the UTF-8 ones first.
    static const QList<QByteArray>& textMimeTypes();

private:
    class Transfer;

    using Formats = QList<std::pair<QByteArray, QByteArray>>; // MIME type, bytes
    void offer(Formats formats);
    void serve(const char* mimeType, int fd);
    void dropSource();

    static void onDataOffer(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void onSelection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void onFinished(void* data, zwlr_data_control_device_v1* device);
    static void onPrimarySelection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
    static void onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1* source);

    WaylandConnection& m_connection;
    Timeouts m_timeouts;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    zwlr_data_control_offer_v1* m_currentOffer = nullptr;
    Formats m_formats;
    quint64 m_changeCount = 0;
};
