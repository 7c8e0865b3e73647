// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/ScreenReader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Qt 6.4 has no announcement event, and gives readers no text with a changed name or description.
// A notification coming into view is spoken by its name at once: each window has one, never shown
// on screen, whose coming into view is only told.
class Notification final : public QAccessibleWidget {
public:
    explicit Notification(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = false;
        s.offscreen = false;
        return s;
    }
};

const char* const NotificationName = "kv_reader_notification";

QAccessibleInterface* NotificationFactory(const QString&, QObject* object)
{
    if (object->isWidgetType() && object->objectName() == QLatin1String(NotificationName))
        return new Notification(static_cast<QWidget*>(object));
    return nullptr;
}

void Notify(QWidget* window, const QString& text)
{
    auto* notification = window->findChild<QWidget*>(QLatin1String(NotificationName), Qt::FindDirectChildrenOnly);
    if (!notification) {
        QAccessible::installFactory(&NotificationFactory);
        notification = new QWidget(window);
        notification->setObjectName(QLatin1String(NotificationName));
        notification->hide();
    }
    notification->setAccessibleName(text);
    QAccessibleEvent shown(notification, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
#endif

// A text to say once a window is active again: said now, a reader would lose it in the window's
// own activation.
QString& Pending()
{
    static QString pending;
    return pending;
}

void Say(QWidget* window, const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(window, text);
    QAccessible::updateAccessibility(&event);
#else
    Notify(window, text);
#endif
}

class ActiveWindowWatch final : public QObject {
public:
    explicit ActiveWindowWatch(QObject* owner) : QObject(owner)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &ActiveWindowWatch::Later);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Hide && widget->windowType() == Qt::Popup)
            Later();
        if (event->type() == QEvent::WindowActivate && widget->isWindow() && !Pending().isEmpty())
            QTimer::singleShot(0, widget, [widget] {
                if (widget->isActiveWindow())
                    Say(widget, std::exchange(Pending(), QString()));
            });
        return false;
    }

private:
    // After the events in hand: a closing popup is gone by then.
    void Later() { QTimer::singleShot(0, this, &ActiveWindowWatch::Sync); }

    static void Sync()
    {
        const QWindow* focus = QGuiApplication::focusWindow();
        if (!focus || QApplication::activePopupWidget())
            return;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowHandle() == focus && QApplication::activeWindow() != window) {
                // What Qt does itself for a focus change outside popup mode.
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                QApplication::setActiveWindow(window);
                QT_WARNING_POP
                return;
            }
    }
};

}  // namespace

void ScreenReader::KeepActiveWindow(QObject* owner)
{
    new ActiveWindowWatch(owner);
}

void ScreenReader::Announce(const QString& text)
{
    if (!QAccessible::isActive() || text.isEmpty())
        return;
    if (QWidget* window = QApplication::activeWindow())
        Say(window, text);
    else
        Pending() = text;
}
