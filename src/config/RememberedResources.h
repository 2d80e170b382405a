#pragma once

#include "app/RecognitionResourceMemory.h"

#include <QSettings>

// The resource that last completed a session, per credentials, kept in the settings file under
// "recognitionResources" (newest first, a few entries). The credentials are never stored: an entry
// is found by an HMAC-SHA256 of them, keyed with a random secret made once for this settings file,
// so the file says nothing about the key, not even which of two guessed keys it holds. A value that
// cannot be read is as good as none.
class RememberedResources : public RecognitionResourceMemory {
public:
    static inline const QString settingsKey = QStringLiteral("recognitionResources");
    static inline const QString saltKey = QStringLiteral("recognitionResourcesSalt");
    static constexpr qsizetype maxEntries = 8;

    explicit RememberedResources(QSettings& settings);

    std::optional<QString> recall(const RecognitionSettings& settings) const override;
    // Writes the settings file only when this changes what it holds.
    void remember(const RecognitionSettings& settings, const QString& resourceID) override;

private:
    QString fingerprint(const RecognitionSettings& settings, bool create) const;

    QSettings& m_settings;
};
