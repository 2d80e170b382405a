#pragma once

#include <QString>

struct AppRule;

// The last step a dictated text takes before it goes into the window and the history, after the
// polish: the user's script (and whatever else the text settings ask for). Never fails: what it
// cannot do, it leaves as it is.
class FinalTextShaper {
public:
    virtual ~FinalTextShaper() = default;
    virtual QString shape(const QString& text) const = 0;
    // As shape(), then the styles of the rule for the window the text is for.
    virtual QString shapeFor(const QString& text, const AppRule& rule) const
    {
        static_cast<void>(rule);
        return shape(text);
    }
};
