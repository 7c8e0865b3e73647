#include "platform/widgets/TFormValue.h"

#include "platform/widgets/EFormError.h"

#include <limits>

namespace {
[[noreturn]] void WrongKind(const char* expected)
{
    throw EFormError(std::string(expected) + " expected");
}
}  // namespace

int TFormValue::ToInt() const
{
    if (kind != Integer)
        WrongKind("a number");
    if (integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
        throw EFormError("number out of range");
    return static_cast<int>(integer);
}

bool TFormValue::ToBool() const
{
    if (kind == Ident) {
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    WrongKind("True or False");
}

const QString& TFormValue::ToString() const
{
    if (kind != String)
        WrongKind("a string");
    return text;
}

const QString& TFormValue::ToIdent() const
{
    if (kind != Ident)
        WrongKind("an identifier");
    return text;
}

const QStringList& TFormValue::ToSet() const
{
    if (kind != Set)
        WrongKind("a set");
    return set;
}
