#include "platform/widgets/CentreOnScreen.h"

#include <QGuiApplication>
#include <QScreen>

void CentreOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.winId();
    const QSize frame = window.frameGeometry().size();
    const QRect s = screen->geometry();
    window.move(s.x() + (s.width() - frame.width()) / 2, s.y() + (s.height() - frame.height()) / 2);
}
