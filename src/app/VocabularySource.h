#pragma once

#include <QStringList>

// The personal vocabulary as the coordinator reads it.
class VocabularySource {
public:
    virtual ~VocabularySource() = default;
    // The budgeted prefix of the words that is sent to the recogniser as hot words.
    virtual QStringList asrHotwords() const = 0;
    // The full list, given to the polisher as context.
    virtual QStringList words() const = 0;
};
