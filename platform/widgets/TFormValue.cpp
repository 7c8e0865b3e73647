// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TFormValue.h"

#include "platform/widgets/EFormError.h"

#include <limits>

TFormCollection::TFormCollection() = default;
TFormCollection::TFormCollection(const TFormCollection&) = default;
TFormCollection::TFormCollection(TFormCollection&&) noexcept = default;
TFormCollection& TFormCollection::operator=(const TFormCollection&) = default;
TFormCollection& TFormCollection::operator=(TFormCollection&&) noexcept = default;
TFormCollection::~TFormCollection() = default;

namespace {
// The array is indexed by Kind, so its order must follow the enum from Integer to Boolean, and a
// new Kind needs a name here; for example, WrongKind(Set) throws "a set expected".
[[noreturn]] void WrongKind(TFormValue::Kind expected)
{
    static const char* const names[] = {"a number", "a string", "an identifier", "a set", "a collection", "True or False"};
    throw EFormError(std::string(names[expected]) + " expected");
}
}  // namespace

void TFormValue::Expect(Kind expected) const
{
    // Boolean has no alternative in Data, so kind() never returns it and a plain comparison would
    // always fail; ToBool checks the identifier's text and throws for anything but True or False.
    if (expected == Boolean)
        (void)ToBool();
    else if (kind() != expected)
        WrongKind(expected);
}

namespace {
// The value as the alternative T, or EFormError naming the kind asked for.
template <class T>
const T& As(const TFormValue::Data& data, TFormValue::Kind kind)
{
    // get_if gives null when another alternative is held; WrongKind never returns, so the
    // dereference below is reached only with a value.
    const T* value = std::get_if<T>(&data);
    if (!value)
        WrongKind(kind);
    return *value;
}
}  // namespace

int TFormValue::ToInt() const
{
    const long long integer = As<long long>(data_, Integer);
    // The layout stores every number as long long; one outside int, such as 3000000000, throws
    // here rather than being cut down by the cast.
    if (integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
        throw EFormError("number out of range");
    return static_cast<int>(integer);
}

bool TFormValue::ToBool() const
{
    if (const TFormIdent* ident = std::get_if<TFormIdent>(&data_)) {
        // The comparison ignores case, so true or TRUE are accepted; any other identifier, and any
        // value that is not an identifier, falls through to the "True or False expected" error.
        if (ident->name.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (ident->name.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    WrongKind(Boolean);
}

const QString& TFormValue::ToString() const { return As<QString>(data_, String); }

const QString& TFormValue::ToIdent() const { return As<TFormIdent>(data_, Ident).name; }

const QStringList& TFormValue::ToSet() const { return As<QStringList>(data_, Set); }

const TFormCollection& TFormValue::ToCollection() const { return As<TFormCollection>(data_, Collection); }
