/*
 * Converts text through OpenCC, opening the configuration for a script when convert() or
 * unavailableReason() first asks for it. Both go through load(), which keeps successes and
 * failures alike in m_loaded, so a later call for the same script opens nothing. Simplified is
 * answered before load(), and the destructor closes the handles that did open.
 */
#include "text/OpenCCScriptConverter.h"

#include <QDir>
#include <QFile>
#include <opencc.h>

namespace {

// opencc_open() reports failure with -1 cast to a pointer, not null, so a plain null check would
// take a failed open for a handle.
opencc_t invalidHandle()
{
    return reinterpret_cast<opencc_t>(-1);
}

} // namespace

OpenCCScriptConverter::OpenCCScriptConverter(QString configDirectory)
    : m_configDirectory(std::move(configDirectory))
{
}

OpenCCScriptConverter::~OpenCCScriptConverter()
{
    for (auto& [script, loaded] : m_loaded) {
        if (loaded.handle != nullptr) {
            opencc_close(loaded.handle);
        }
    }
}

QString OpenCCScriptConverter::configName(OutputScript script)
{
    switch (script) {
    case OutputScript::TraditionalTaiwan:
        return QStringLiteral("s2twp.json");
    case OutputScript::TraditionalHongKong:
        return QStringLiteral("s2hk.json");
    case OutputScript::Simplified:
        break;
    }
    return {};
}

OpenCCScriptConverter::Loaded& OpenCCScriptConverter::load(OutputScript script)
{
    auto found = m_loaded.find(script);
    if (found != m_loaded.end()) {
        return found->second;
    }
    Loaded loaded;
    const QString name = configName(script);
    const QString path = m_configDirectory.isEmpty() ? name : QDir(m_configDirectory).filePath(name);
    const opencc_t handle = opencc_open(QFile::encodeName(path).constData());
    if (handle == invalidHandle()) {
        const char* error = opencc_error();
        loaded.error = QStringLiteral("%1: %2").arg(path, error != nullptr ? QString::fromUtf8(error) : QString());
    } else {
        loaded.handle = handle;
    }
    // A std::map leaves its elements in place when others are added, so the returned reference
    // outlives later loads.
    return m_loaded.emplace(script, loaded).first->second;
}

std::optional<QString> OpenCCScriptConverter::convert(const QString& text, OutputScript script)
{
    if (script == OutputScript::Simplified || text.isEmpty()) {
        return text;
    }
    const Loaded& loaded = load(script);
    if (loaded.handle == nullptr) {
        return std::nullopt;
    }
    // The length goes in bytes, not UTF-16 units: 软件 is 2 units but 6 bytes.
    const QByteArray input = text.toUtf8();
    char* output = opencc_convert_utf8(loaded.handle, input.constData(), size_t(input.size()));
    if (output == nullptr) {
        return std::nullopt;
    }
    // fromUtf8() copies, so OpenCC's buffer can be freed before returning.
    QString converted = QString::fromUtf8(output);
    opencc_convert_utf8_free(output);
    return converted;
}

QString OpenCCScriptConverter::unavailableReason(OutputScript script)
{
    if (script == OutputScript::Simplified) {
        return {};
    }
    return load(script).error;
}
