// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Any text as the main form's stored layout: the reader builds the form or reports what is
// wrong, and never crashes.
#include "platform/core/work/Exceptions.h"
#include "ui/Startup.h"
#include "ui/Unit1.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int argc = 1;
char name[] = "fuzz-layout";
char* argv[] = {name, nullptr};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    StartApplication(argc, argv).release();  // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path = QStringLiteral("/tmp/kverlin-fuzz-%1.dfm").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        TForm1 form(nullptr, path);
    } catch (const Exception&) {
        // A layout it cannot use is reported with a message: that is the expected outcome.
    }
    return 0;
}
