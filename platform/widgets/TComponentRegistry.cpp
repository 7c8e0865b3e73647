// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TComponentRegistry.h"

#include "platform/widgets/TButton.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TListBox.h"
#include "platform/widgets/TOpenDialog.h"
#include "platform/widgets/TSaveDialog.h"
#include "platform/widgets/TStatusBar.h"

// The registry is a function-local static, so the lambda builds it once, on the first call, and
// later calls return that same object. Each of the six names is distinct, so none of these
// registrations replaces another.
TComponentRegistry& TComponentRegistry::Standard()
{
    static TComponentRegistry registry = [] {
        TComponentRegistry r;
        r.Register<TLabel>(QStringLiteral("TLabel"));
        r.Register<TButton>(QStringLiteral("TButton"));
        r.Register<TListBox>(QStringLiteral("TListBox"));
        r.Register<TStatusBar>(QStringLiteral("TStatusBar"));
        r.Register<TOpenDialog>(QStringLiteral("TOpenDialog"));
        r.Register<TSaveDialog>(QStringLiteral("TSaveDialog"));
        return r;
    }();
    return registry;
}

// Lookup is a linear scan with an exact, case-sensitive name match. Registering a name that is
// already present replaces its factory in place and keeps its position, so each name appears at
// most once in classes_.
void TComponentRegistry::Register(const QString& className, Factory factory)
{
    for (auto& c : classes_)
        if (c.first == className) {
            c.second = std::move(factory);
            return;
        }
    classes_.emplace_back(className, std::move(factory));
}

// Unknown names give nullptr rather than throwing; the caller decides how to report them. The
// owner and parent are handed to the factory unchanged.
std::unique_ptr<TComponent> TComponentRegistry::Create(const QString& className, TComponent* owner, QWidget* parent) const
{
    for (const auto& c : classes_)
        if (c.first == className)
            return c.second(owner, parent);
    return nullptr;
}
