// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a form class shows its stored layout: its class name, the fields that hold its
// components and the handlers its events call, all by name.
#include "platform/widgets/TComponent.h"

#include <QString>

#include <functional>
#include <vector>

class TPublished {
public:
    struct Field {
        QString name;
        std::function<bool(TComponent*)> bind;  // false when the component is of another class
        bool bound = false;
    };
    struct Handler {
        QString name;
        TNotifyEvent call;
    };

    explicit TPublished(QString className) : className_(std::move(className)) {}

    template <class T>
    void AddField(const char* name, T*& field)
    {
        fields_.push_back({QString::fromLatin1(name), [&field](TComponent* c) {
                               T* t = dynamic_cast<T*>(c);
                               field = t;
                               return t != nullptr;
                           }});
    }

    template <class Form>
    void AddHandler(const char* name, Form& form, void (Form::*method)(TObject* sender))
    {
        handlers_.push_back({QString::fromLatin1(name), [&form, method](TObject* sender) { (form.*method)(sender); }});
    }

    const QString& ClassName() const noexcept { return className_; }
    std::vector<Field>& Fields() noexcept { return fields_; }

    Field* FindField(const QString& name)
    {
        for (Field& f : fields_)
            if (f.name == name)
                return &f;
        return nullptr;
    }

    const Handler* FindHandler(const QString& name) const
    {
        for (const Handler& h : handlers_)
            if (h.name == name)
                return &h;
        return nullptr;
    }

private:
    QString className_;
    std::vector<Field> fields_;
    std::vector<Handler> handlers_;
};
