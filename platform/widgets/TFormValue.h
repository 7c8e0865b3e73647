#pragma once
// One property value of a stored layout, as written: a number, a string, an identifier,
// a set of identifiers, or a collection of items with properties of their own.
#include <QString>
#include <QStringList>

#include <vector>

struct TFormProperty;

struct TFormValue {
    enum Kind { Integer, String, Ident, Set, Collection };

    Kind kind = Integer;
    long long integer = 0;
    QString text;                                // String and Ident
    QStringList set;                             // Set
    std::vector<std::vector<TFormProperty>> items;  // Collection

    // Each throws EFormError (without a line; the reader adds it) when the value is of another kind.
    int ToInt() const;
    bool ToBool() const;
    const QString& ToString() const;
    const QString& ToIdent() const;
    const QStringList& ToSet() const;
};

struct TFormProperty {
    QString name;
    TFormValue value;
    int line = 0;
};
