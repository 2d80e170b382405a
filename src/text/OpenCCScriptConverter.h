#pragma once

#include "text/ScriptConverter.h"

#include <QString>
#include <map>

// The conversion by OpenCC with its own dictionaries: s2twp.json for Taiwan (with Taiwan's
// phrasing, 软件 → 軟體) and s2hk.json for Hong Kong. A configuration is loaded the first time
// it is needed and kept; one that failed to load is tried again only by a new converter.
class OpenCCScriptConverter final : public ScriptConverter {
public:
    // Configurations are looked for in configDirectory; empty leaves the search to OpenCC (its
    // package data folder).
    explicit OpenCCScriptConverter(QString configDirectory = {});
    ~OpenCCScriptConverter() override;
    OpenCCScriptConverter(const OpenCCScriptConverter&) = delete;
    OpenCCScriptConverter& operator=(const OpenCCScriptConverter&) = delete;

    std::optional<QString> convert(const QString& text, OutputScript script) override;
    QString unavailableReason(OutputScript script) override;

    static QString configName(OutputScript script);

private:
    struct Loaded {
        void* handle = nullptr; // opencc_t; null when loading failed
        QString error;
    };
    Loaded& load(OutputScript script);

    QString m_configDirectory;
    std::map<OutputScript, Loaded> m_loaded;
};
