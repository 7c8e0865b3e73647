// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Not a test: shows the real window after a load and ">>" and saves a picture of the screen.
// Usage: ui_screenshot INPUT.txt OUTPUT.png (run it under xvfb-run, or on a Wayland display).
#include "platform/widgets/TListBoxModel.h"
#include "ui/Startup.h"
#include "ui/Unit1.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_screenshot INPUT.txt OUTPUT.png\n");
        return 2;
    }
    const std::string input = argv[1];
    const QString output = QFile::decodeName(argv[2]);
    int qtArgc = 1;
    const std::unique_ptr<TApplication> application = StartApplication(qtArgc, argv);
    QTimer::singleShot(300, [&] {
        Form1->Lists().LoadOriginal(input);
        Form1->Button2->Handle()->click();
        Form1->ListBox2->Handle()->setCurrentIndex(Form1->ListBox2->Model()->index(2, 0));
        QTimer::singleShot(500, [&] {
            // Wayland lets no client read the screen: there the window paints itself into the
            // picture, without the frame the compositor draws around it.
            if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
                Form1->Handle()->grab().save(output);
            } else {
                const QRect frame = Form1->Handle()->frameGeometry().adjusted(-8, -8, 8, 8);
                QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(output);
            }
            Application->Terminate();
        });
    });
    Application->Run();
    return 0;
}
