// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Builds a form from its stored layout (see TFormParser for the notation): creates each
// component the layout names from the class registry, binds it to the form's field of that
// name, sets its properties and binds its events to the form's handlers. Whatever the form or
// the registry do not know is an EFormError that gives the file and line.
#include "platform/widgets/TFormParser.h"

#include <QString>

class TComponentRegistry;
class TForm;
class TPublished;

class TFormReader {
public:
    // Reads and parses the whole file (a path or a Qt resource) now; EFormError if it cannot.
    explicit TFormReader(const QString& path);
    // Parses text already in hand; `fileName` only names it in errors.
    TFormReader(const QString& fileName, const QString& text);

    void Read(TForm& form, TPublished& published);
    void Read(TForm& form, TPublished& published, const TComponentRegistry& registry);

private:
    [[noreturn]] void Fail(int line, const QString& what) const;
    void Apply(TForm& form, TPublished& published, const TFormObject& root, const TComponentRegistry& registry);
    template <class C>
    void SetProperties(C& component, const TFormObject& object, const TPublished& published);

    QString fileName_;
    TFormObject root_;
};
