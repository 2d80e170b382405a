#pragma once

#include "app/RecognitionClient.h"

#include <QSettings>

// Which recognition dialect last completed a session, per endpoint and resource id, kept in the
// settings file under "recognitionDialects" (newest first, a few entries at most) so that the next
// dictation, also after a restart, speaks it first. A value that cannot be read is as good as none.
class RememberedDialects : public RecognitionDialectMemory {
public:
    static inline const QString settingsKey = QStringLiteral("recognitionDialects");
    // Endpoints a user has tried; the oldest is forgotten first.
    static constexpr qsizetype maxEntries = 16;

    explicit RememberedDialects(QSettings& settings);

    std::optional<RecognitionDialect> recall(const QString& endpoint, const QString& resourceID) const override;
    // Writes the settings file only when this changes what it holds.
    void remember(const QString& endpoint, const QString& resourceID, RecognitionDialect dialect) override;

private:
    QSettings& m_settings;
};
