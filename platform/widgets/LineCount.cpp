// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/LineCount.h"

#include <unicode/msgfmt.h>

#include <cstdint>

QString LineCount(long long count)
{
    UErrorCode status = U_ZERO_ERROR;
    // Russian plural rules pick the form: 1 and 21 take one, 2 to 4 take few, 5 and 11 to 14 take
    // many.
    const icu::MessageFormat format(u"{0, plural, one{# строка} few{# строки} many{# строк} other{# строки}}",
                                    icu::Locale("ru"), status);
    const icu::Formattable args[] = {icu::Formattable(static_cast<int64_t>(count))};
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.format(args, 1, text, position, status);
    // A failure in building the format or in formatting gives the bare number.
    if (U_FAILURE(status))
        return QString::number(count);
    // Both hold UTF-16, so the buffer is copied as it is.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
