// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A stored layout that does not fit the classes it names: the program cannot start with it.
#include "platform/core/work/Exceptions.h"

class EFormError : public Exception {
public:
    using Exception::Exception;
};
