#include "asr/WireDialect.h"

#include "asr/EventWireDialect.h"
#include "asr/SequenceWireDialect.h"

namespace WireDialects {

std::unique_ptr<WireDialect> make(RecognitionDialect dialect, const QString& sessionID)
{
    switch (dialect) {
    case RecognitionDialect::event:
        return std::make_unique<EventWireDialect>(sessionID);
    case RecognitionDialect::sequence:
        break;
    }
    return std::make_unique<SequenceWireDialect>();
}

RecognitionDialect other(RecognitionDialect dialect)
{
    return dialect == RecognitionDialect::event ? RecognitionDialect::sequence : RecognitionDialect::event;
}

QString name(RecognitionDialect dialect)
{
    return dialect == RecognitionDialect::event ? QStringLiteral("event") : QStringLiteral("sequence");
}

bool recognizes(RecognitionDialect dialect, const QByteArray& message)
{
    return dialect == RecognitionDialect::event ? EventWireDialect::recognizes(message)
                                                : SequenceWireDialect::recognizes(message);
}

} // namespace WireDialects
