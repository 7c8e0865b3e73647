// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Shows a list box's items to its view. Rows are decoded from the code page only when the view
// asks for them, so a list of millions opens at once; their height is the view's.
#include "platform/core/order/AnsiCodePage.h"
#include "platform/core/TListBoxStrings.h"

#include <QAbstractListModel>

class TListBoxModel final : public QAbstractListModel, public TStringsObserver {
public:
    TListBoxModel(TListBoxStrings& items, QObject* parent);
    ~TListBoxModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The view's type-to-jump search: decodes only as much of each line as the prefix needs.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

    void StringsChanging() override;
    void StringsChanged() override;

private:
    TListBoxStrings& items_;
    TAnsiDecoder decoder_;
};
