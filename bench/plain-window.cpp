// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// kverlin-plain-window: the window's controls and texts in plain Qt Widgets (two lists, two
// labels, five buttons, a status bar with its sentence), with none of the program's own start-up.
// The fair peer for the program's start-up: it pays what any window that draws these texts with
// the same Qt pays (the platform plugin, fontconfig, the first paint). With --first-paint it ends
// as soon as its first paint is done, as `kverlin-bench --startup` does; bench/startup times both.
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool firstPaint = argc > 1 && std::strcmp(argv[1], "--first-paint") == 0;
    if (argc > 2 || (argc == 2 && !firstPaint)) {
        std::fprintf(stderr, "usage: kverlin-plain-window [--first-paint]\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(8);
    font.setBold(true);
    QApplication::setFont(font);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Кверлин v1.0 - Home Edition"));
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    const auto place = [](QWidget* w, int left, int top, int width, int height) { w->setGeometry(left, top, width, height); };
    place(new QLabel(QStringLiteral("Оригинальный текст:"), client), 8, 4, 129, 13);
    place(new QLabel(QStringLiteral("Текст по алфавиту:"), client), 288, 4, 118, 13);
    place(new QListWidget(client), 8, 20, 241, 209);
    place(new QListWidget(client), 288, 20, 241, 209);
    place(new QPushButton(QStringLiteral("Загрузить"), client), 8, 238, 75, 25);
    place(new QPushButton(QStringLiteral("Автор"), client), 176, 238, 75, 25);
    place(new QPushButton(QStringLiteral(">>"), client), 256, 116, 25, 25);
    place(new QPushButton(QStringLiteral("Выход"), client), 288, 238, 75, 25);
    place(new QPushButton(QStringLiteral("Сохранить"), client), 456, 238, 75, 25);
    window.statusBar()->showMessage(
        QStringLiteral("         Заходите на brenlow.example.org. Здесь вы найдете много полезной информации и программ."));
    window.setFixedSize(538, 290);
    TFirstPaintExit done;
    if (firstPaint)
        app.installEventFilter(&done);
    window.show();
    return QApplication::exec();
}
