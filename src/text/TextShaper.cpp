/*
 * Runs a finished text through the chosen script and then through the styles a rule turns on. The
 * script is asked for anew on each call, so a changed choice applies to the next text.
 */
#include "text/TextShaper.h"

#include "app/AppRules.h"
#include "app/DiagnosticLog.h"
#include "app/OutsideText.h"
#include "text/PunctuationStyle.h"
#include "text/ScriptConverter.h"

TextShaper::TextShaper(ScriptConverter& converter, std::function<OutputScript()> script, DiagnosticLog& log)
    : m_converter(converter)
    , m_script(std::move(script))
    , m_log(log)
{
}

QString TextShaper::shape(const QString& text) const
{
    // With no function to ask, the text counts as Simplified and passes unchanged.
    const OutputScript script = m_script ? m_script() : OutputScript::Simplified;
    if (script == OutputScript::Simplified || text.isEmpty()) {
        return text;
    }
    if (const std::optional<QString> converted = m_converter.convert(text, script)) {
        return *converted;
    }
    m_log.write(QStringLiteral("text not converted to %1: %2")
                    .arg(OutputScripts::key(script), OutsideText::serviceWords(m_converter.unavailableReason(script))));
    return text;
}

QString TextShaper::shapeFor(const QString& text, const AppRule& rule) const
{
    QString shaped = shape(text);
    // With both styles on, 用Qt，好 becomes 用Qt, 好 here and 用 Qt, 好 after the next step.
    if (rule.punctuation == AppRule::Punctuation::HalfWidth) {
        shaped = PunctuationStyle::halfWidth(shaped);
    }
    if (rule.spaceHanLatin) {
        shaped = PunctuationStyle::spaceHanLatin(shaped);
    }
    return shaped;
}
