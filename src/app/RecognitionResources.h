#pragma once

#include <QString>
#include <QStringList>

// The recogniser's resources: model 2.0 (seedasr) and model 1.0 (bigasr), each billed by the hour
// of audio (duration) or by concurrent connections (concurrent). An account holds the ones its
// project has been granted.
namespace RecognitionResources {

// All four, in the order the automatic choice tries them: 2.0 before 1.0, duration before concurrent.
QStringList all();

// "2.0" or "1.0" for a known resource; empty for any other.
QString model(const QString& resourceID);

// "模型 2.0（volc.seedasr.sauc.duration）", or the id alone when the model is unknown.
QString label(const QString& resourceID);

// The longest resource id kept with a dictation.
constexpr qsizetype maxIDLength = 128;

// Whether a text can be a resource id: 1 to maxIDLength of [0-9A-Za-z._-]. Anything else read back
// from a file, or typed as a fixed resource, is not kept with a dictation.
bool isWellFormed(QStringView resourceID);

} // namespace RecognitionResources
