#pragma once

#include "app/MainWindowPresenter.h"
#include "main/MainWindowFrame.h"
#include "ui/MainWindowController.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The main window exists only while it is wanted: it is made on the first present() and released
// a while after the user closed it, so a program waiting in the tray holds none of its pages,
// models, fonts or pictures. Presenting again makes a fresh one; what the pages show lives in the
// models, which stay.
class MainWindowHolder : public QObject, public MainWindowPresenter {
    Q_OBJECT
public:
    // Long enough that closing and reopening at once finds the same window.
    static constexpr std::chrono::milliseconds defaultReleaseDelay{20000};

    struct Parts {
        std::unique_ptr<MainWindowFrame> frame;
        std::unique_ptr<MainWindowController> controller;
    };
    using Factory = std::function<Parts()>;

    explicit MainWindowHolder(Factory make, QObject* parent = nullptr);
    ~MainWindowHolder() override;

    void present(AppSection section) override;
    // Without a section the window reopens on whatever entry was selected last.
    void present(std::optional<AppSection> section);

    void setReleaseDelay(std::chrono::milliseconds delay) { m_release.setInterval(delay); }
    // Told just before a closed window goes, while it can still be read.
    void setBeforeRelease(std::function<void(MainWindowFrame&)> beforeRelease)
    {
        m_beforeRelease = std::move(beforeRelease);
    }
    // The window now, or null while there is none.
    MainWindowFrame* window() const { return m_parts.frame.get(); }
    // Writes a pending size change now (the program is quitting).
    void saveSizeNow();

Q_SIGNALS:
    // The window was asked onto the screen (made first where there was none).
    void presented();
    void released();

private:
    void release();

    Factory m_make;
    Parts m_parts;
    QTimer m_release;
    std::function<void(MainWindowFrame&)> m_beforeRelease;
};
