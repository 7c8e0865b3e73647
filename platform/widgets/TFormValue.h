// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One property value of a stored layout, as written: a number, a string, an identifier,
// a set of identifiers, or a collection of items with properties of their own.
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

struct TFormProperty;

struct TFormIdent {
    QString name;
};

// Its members are defined where TFormProperty is complete, as its vector needs.
struct TFormCollection {
    TFormCollection();
    TFormCollection(const TFormCollection&);
    TFormCollection(TFormCollection&&) noexcept;
    TFormCollection& operator=(const TFormCollection&);
    TFormCollection& operator=(TFormCollection&&) noexcept;
    ~TFormCollection();

    std::vector<std::vector<TFormProperty>> items;
};

class TFormValue {
public:
    // In the order of the alternatives. Boolean is an identifier, True or False, as a property
    // table asks for it.
    enum Kind { Integer, String, Ident, Set, Collection, Boolean };

    TFormValue() = default;
    TFormValue(long long integer) : data_(integer) {}
    TFormValue(QString string) : data_(std::move(string)) {}
    TFormValue(TFormIdent ident) : data_(std::move(ident)) {}
    TFormValue(QStringList set) : data_(std::move(set)) {}
    TFormValue(TFormCollection collection) : data_(std::move(collection)) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }

    // Each throws EFormError (without a line; the reader adds it) when the value is of another kind.
    void Expect(Kind kind) const;
    int ToInt() const;
    bool ToBool() const;
    const QString& ToString() const;
    const QString& ToIdent() const;
    const QStringList& ToSet() const;
    const TFormCollection& ToCollection() const;

    using Data = std::variant<long long, QString, TFormIdent, QStringList, TFormCollection>;

private:
    Data data_;
};

struct TFormProperty {
    QString name;
    TFormValue value;
    int line = 0;
};
