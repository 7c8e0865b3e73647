// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The root of the component classes; event handlers receive their sender as one.

class TObject {
public:
    virtual ~TObject() = default;
};
