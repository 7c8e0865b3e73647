#include "platform/widgets/ScreenReader.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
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
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            Later();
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

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// The control whose description carries an announcement, and the description it had before.
struct Announcing {
    QPointer<QWidget> widget;
    QString description;
    QMetaObject::Connection focusLeft;
};

Announcing& Current()
{
    static Announcing current;
    return current;
}

void GiveBackDescription()
{
    Announcing& a = Current();
    QObject::disconnect(a.focusLeft);
    if (a.widget)
        a.widget->setAccessibleDescription(a.description);
    a.widget = nullptr;
}
#endif
}  // namespace

void ScreenReader::KeepActiveWindow(QObject* owner)
{
    new ActiveWindowWatch(owner);
}

void ScreenReader::Announce(const QString& text)
{
    if (!QAccessible::isActive() || text.isEmpty())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QObject* source = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!source)
        return;
    QAccessibleAnnouncementEvent event(source, text);
    QAccessible::updateAccessibility(&event);
#else
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return;
    Announcing& a = Current();
    if (a.widget != focused) {
        GiveBackDescription();
        a.widget = focused;
        a.description = focused->accessibleDescription();
        // Given back once the focus has moved on and the reader heard of it first, so the
        // reader, now elsewhere, does not speak it.
        a.focusLeft = QObject::connect(qApp, &QApplication::focusChanged, qApp, [] {
            QTimer::singleShot(0, qApp, &GiveBackDescription);
        });
    }
    if (focused->accessibleDescription() != text) {
        // Qt tells readers of the new description itself.
        focused->setAccessibleDescription(text);
    } else {
        // The same text again is still news.
        QAccessibleEvent changed(focused, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
#endif
}
