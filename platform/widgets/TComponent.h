// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A named part of a form. An owner destroys what it owns; the stored layout sets a component's
// properties and events through SetProperty and BindEvent.
#include "platform/widgets/TFormValue.h"
#include "platform/widgets/TObject.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

using TNotifyEvent = std::function<void(TObject* sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    virtual QString ClassName() const = 0;

    const QString& Name() const noexcept { return name_; }
    void SetName(const QString& name) { name_ = name; }
    TComponent* Owner() const noexcept { return owner_; }

    // Takes ownership; the owner destroys its components in reverse order of insertion.
    TComponent* InsertComponent(std::unique_ptr<TComponent> component);
    TComponent* FindComponent(const QString& name) const;
    int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
    TComponent* Component(int index) const { return components_.at(static_cast<std::size_t>(index)).get(); }

    // False when the class has no such property; throws EFormError for a value it cannot take.
    virtual bool SetProperty(const QString& name, const TFormValue& value);
    // False when the class has no such event.
    virtual bool BindEvent(const QString& name, TNotifyEvent handler);
    // Runs once the stored layout has set every property.
    virtual void Loaded() {}

protected:
    void DestroyComponents() noexcept;
    // Runs a bound handler under the event guard (EventGuard.h), so no failure of the program's
    // own unwinds into Qt.
    void Fire(const TNotifyEvent& event);

private:
    TComponent* owner_;
    QString name_;
    std::vector<std::unique_ptr<TComponent>> components_;
};
