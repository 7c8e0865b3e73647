// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The program's start-up, written once: main(), the tests, the benchmark and the tools that show
// the window all get the application as users get it.
#include "platform/widgets/TApplication.h"

#include <memory>

// Builds the application (Qt's translations, the title, the icon, the desktop id) and the main
// form Form1. From its first step a write past the file-size limit fails as a write error
// instead of ending the process, and a failure that would end the process ends it with its
// message and exit status 1.
std::unique_ptr<TApplication> StartApplication(int& argc, char** argv);

// Call inside a catch block where no window is: prints the failure's text on standard error.
// Returns the exit status for a failure, 1.
int ReportFailure() noexcept;
