// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TComponent.h"

#include "platform/widgets/EventGuard.h"
#include "platform/widgets/TPropertyTable.h"

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

TComponent::~TComponent()
{
    DestroyComponents();
}

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component)
{
    components_.push_back(std::move(component));
    return components_.back().get();
}

TComponent* TComponent::FindComponent(const QString& name) const
{
    // The name is matched without regard to case, and the first match in insertion order wins when
    // two share a name.
    for (const auto& c : components_)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

bool TComponent::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TComponent> table[] = {
        // Design-time bookkeeping that means nothing at run time.
        {"Tag", TFormValue::Integer, [](TComponent&, const TFormValue&) {}},
    };
    // Tag is accepted and dropped; any other name returns false, so a subclass can try its own
    // table first.
    return SetFromTable(*this, table, name, value);
}

bool TComponent::BindEvent(const QString& name, TNotifyEvent handler)
{
    (void)name;
    (void)handler;
    return false;
}

void TComponent::DestroyComponents() noexcept
{
    // Popping one at a time destroys the components in reverse order of insertion, as the header
    // promises; clear() fixes no order.
    while (!components_.empty())
        components_.pop_back();
}

void TComponent::Fire(const TNotifyEvent& event)
{
    // An unbound event does nothing, and the handler gets this component as its sender.
    if (event)
        RunGuarded([&] { event(this); });
}
