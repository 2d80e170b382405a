#pragma once

#include "app/FinalTextShaper.h"
#include "app/OutputScript.h"

#include <functional>

class DiagnosticLog;
class ScriptConverter;

// The text settings applied to a finished dictation: the chosen script, and the styles of the
// window's rule. A conversion that
// cannot be done leaves the text as it is and says so in the log.
class TextShaper final : public FinalTextShaper {
public:
    TextShaper(ScriptConverter& converter, std::function<OutputScript()> script, DiagnosticLog& log);

    QString shape(const QString& text) const override;
    // The script, then half-width punctuation, then the space between Han and Latin.
    QString shapeFor(const QString& text, const AppRule& rule) const override;

private:
    ScriptConverter& m_converter;
    std::function<OutputScript()> m_script;
    DiagnosticLog& m_log;
};
