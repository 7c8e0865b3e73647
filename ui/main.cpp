// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Kverlin: sorts the lines of a text file.
#include "ui/Startup.h"

int main(int argc, char* argv[])
{
    std::unique_ptr<TApplication> application;
    try {
        application = StartApplication(argc, argv);
    } catch (...) {
        // No window yet for a failure box.
        return ReportFailure();
    }
    application->Run();
    return 0;
}
