#pragma once

#include <QByteArray>
#include <QString>

// What `voxmere` prints for itself: its usage and version, and the reasons a running Voxmere
// gives for not carrying out a control command.
namespace CommandLine {

// True when an argument after the program path is exactly one of the flags; "--help" also
// answers to "-h".
bool helpRequested(int argc, const char* const* argv);
bool versionRequested(int argc, const char* const* argv);

// The text `voxmere --help` prints, ending in a line break.
QString usageText();
// "voxmere <version>" and a line break.
QString versionText();

// A reason word from the running Voxmere ("not-configured", …), for the user.
QString refusalText(const QByteArray& reason);

} // namespace CommandLine
