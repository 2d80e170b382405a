#pragma once

#include "app/DictationState.h"

#include <QObject>
#include <functional>

class DictationHistory;
class DictationPresenter;
class DictationSettings;
class DiagnosticLog;
class Inserter;

// Puts the newest completed history text into the window in front again, by the same rules as a
// dictation's text (copy-only, the window's strategy, the input method where it answers). Refused
// while a dictation records or is processed, and when no record has text; the status line says why.
class PasteAgain : public QObject {
    Q_OBJECT

public:
    struct Parts {
        DictationSettings& settings;
        DictationHistory& history;
        Inserter& inserter;
        DiagnosticLog& log;
        DictationPresenter& presenter;
        // The dictation's state now: only an idle pipeline pastes again.
        std::function<DictationState()> state;
    };
    explicit PasteAgain(Parts parts, QObject* parent = nullptr);

    // Answers whether the text was handed over; a paste that waits for another program counts as
    // handed over, and the card shows how it ended.
    PasteLastResult run();
    // The same, answered once the paste has ended (at once when there is nothing to paste).
    using Done = std::function<void(PasteLastResult)>;
    void run(Done done);

private:
    Parts m_parts;
};
