// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Makes components from the class names a stored layout gives.
#include "platform/widgets/TComponent.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class TComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<TComponent>(TComponent* owner, QWidget* parent)>;

    // Holds every class of this library.
    static TComponentRegistry& Standard();

    void Register(const QString& className, Factory factory);
    template <class T>
    void Register(const QString& className)
    {
        Register(className, [](TComponent* owner, QWidget* parent) { return std::make_unique<T>(owner, parent); });
    }
    // Null for a class nobody registered.
    std::unique_ptr<TComponent> Create(const QString& className, TComponent* owner, QWidget* parent) const;

private:
    std::vector<std::pair<QString, Factory>> classes_;
};
