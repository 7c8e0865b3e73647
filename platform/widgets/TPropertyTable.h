// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A class's stored properties as data: each name with the kind of value it takes and what
// setting it does; and the identifiers an enumerated property takes, with their values.
#include "platform/widgets/EFormError.h"
#include "platform/widgets/TFormValue.h"

#include <QString>

#include <initializer_list>
#include <cstddef>
#include <string>

template <class C>
struct TProperty {
    const char* name;
    TFormValue::Kind kind;
    void (*set)(C& self, const TFormValue& value);
};

// False when the table has no such name; EFormError when the value is of another kind.
template <class C, std::size_t N>
bool SetFromTable(C& self, const TProperty<C> (&table)[N], const QString& name, const TFormValue& value)
{
    for (const TProperty<C>& p : table) {
        if (name != QLatin1String(p.name))
            continue;
        value.Expect(p.kind);
        p.set(self, value);
        return true;
    }
    return false;
}

template <class E>
struct TIdentValue {
    const char* ident;
    E value;
};

// `what` names the property in the message for an identifier the table lacks.
template <class E>
E IdentToValue(std::initializer_list<TIdentValue<E>> table, const QString& ident, const char* what)
{
    for (const TIdentValue<E>& i : table)
        if (ident == QLatin1String(i.ident))
            return i.value;
    throw EFormError(std::string(what) + " " + ident.toStdString());
}
