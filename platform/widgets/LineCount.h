// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QString>

// "1 строка", "3 строки", "5 строк": the count with the noun in the form Russian gives it, as
// readers hear the lists' counts and the commands' ends.
QString LineCount(long long count);
