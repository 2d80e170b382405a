#pragma once

#include <QString>
#include <QUrl>

// Nothing on a Linux desktop prompts for the permissions dictation needs: the probe tells what is
// missing and these help pages say what the user can do about it.
namespace Permissions {

enum class HelpPage { InputMonitoring, Accessibility };

// The folder the help pages are written to for the browser: the user's cache folder.
QString defaultHelpDirectory();

// A local file URL of the help page, written into directory from the pages built into the
// program (only when missing or different); an empty URL when it cannot be written.
QUrl helpPageUrl(HelpPage page, const QString& directory = defaultHelpDirectory());

} // namespace Permissions
