#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class MicrophonePermission;
class PermissionsProbe;

// Asking for the permissions dictation needs. Nothing on a Linux desktop can prompt for them:
// a request looks again and answers what it finds; the help pages say what the user can do.
namespace Permissions {

// Asks for audio capture; completion gets the answer later, always on the GUI thread, whatever
// thread the microphone service answered on.
void requestMicrophone(MicrophonePermission& microphone, std::function<void(bool granted)> completion);

// Looks again whether synthetic paste keys can be posted.
bool requestAccessibility(const PermissionsProbe& probe);
// Looks again whether global keys can be observed.
bool requestInputMonitoring(const PermissionsProbe& probe);

enum class HelpPage { InputMonitoring, Accessibility };

// The folder the help pages are written to for the browser: the user's cache folder.
QString defaultHelpDirectory();

// A local file URL of the help page, written into directory from the pages built into the
// program (only when missing or different); an empty URL when it cannot be written.
QUrl helpPageUrl(HelpPage page, const QString& directory = defaultHelpDirectory());

} // namespace Permissions
