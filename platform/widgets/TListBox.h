// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A single-selection list of 8-bit lines. A sorted list box places each line as it goes in.
#include "platform/core/TListBoxStrings.h"
#include "platform/widgets/TControl.h"

#include "platform/widgets/TListBoxView.h"

class TListBoxModel;

class TListBox : public TControl {
public:
    TListBox(TComponent* owner, QWidget* parent);
    ~TListBox() override;

    QString ClassName() const override { return QStringLiteral("TListBox"); }
    TListBoxStrings& Items() noexcept { return items_; }
    const TListBoxStrings& Items() const noexcept { return items_; }
    bool Sorted() const noexcept { return items_.Sorted(); }
    void SetSorted(bool sorted) { items_.SetSorted(sorted); }
    int ItemHeight() const noexcept;
    void SetItemHeight(int height);
    // The selected item, -1 for none.
    int ItemIndex() const;

    TListBoxView* Handle() const noexcept { return view_; }
    TListBoxModel* Model() const noexcept { return model_; }

    bool SetProperty(const QString& name, const TFormValue& value) override;

private:
    TListBoxStrings items_;
    TListBoxView* view_;
    TListBoxModel* model_;
};
