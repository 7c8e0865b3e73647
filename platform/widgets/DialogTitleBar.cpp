/*
 * On Wayland, where the compositor does not offer to draw window frames and Qt would draw its own,
 * a dialog is made frameless and given a bar of its own instead. QtDrawsWindowFrames asks the
 * compositor once per process, on a private event queue, whether it has the xdg-decoration
 * manager. UseOwnTitleBarWhereQtDrawsFrames then adds one TitleBar per dialog and pushes the
 * dialog layout's top margin down by the bar's height. The bar watches the dialog's resizes and
 * title changes through an event filter, keeping its own geometry, its caption and the outline
 * around the dialog in step with it.
 */
#include "platform/widgets/DialogTitleBar.h"

#include "platform/widgets/WaylandTeardown.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>

namespace {
const QString TitleBarName = QStringLiteral("titleBar");

// The compositor offers to draw frames when it has the xdg-decoration protocol; Qt then asks for
// them. Asked on a queue of our own, so none of Qt's events is read here.
bool CompositorDrawsFrames(wl_display* display)
{
    // The queue and the wrapper let the registry's events land here alone, so the roundtrip below
    // dispatches nothing that belongs to Qt.
    wl_event_queue* queue = wl_display_create_queue(display);
    if (!queue)
        return false;
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    bool offered = false;
    if (wrapper) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        if (wl_registry* registry = wl_display_get_registry(wrapper)) {
            // Static because the registry keeps a pointer to its listener for as long as it lives;
            // removed globals are of no interest, so the second callback does nothing.
            static const wl_registry_listener listener{
                [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
                    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                        *static_cast<bool*>(data) = true;
                },
                [](void*, wl_registry*, uint32_t) {},
            };
            wl_registry_add_listener(registry, &listener, &offered);
            // The registry announces every global in reply to its creation, so one roundtrip on
            // this queue has run the listener for all of them.
            wl_display_roundtrip_queue(display, queue);
            wl_registry_destroy(registry);
        }
        wl_proxy_wrapper_destroy(wrapper);
    }
    wl_event_queue_destroy(queue);
    return offered;
}

// The caption and the close button across the top of the dialog, and a line around it all, as
// the dialog has no frame of its own.
class TitleBar final : public QWidget {
public:
    // Follow runs before the filter is installed, so the bar, caption and outline are placed even
    // if the dialog is never resized.
    explicit TitleBar(QDialog& dialog) : QWidget(&dialog), dialog_(dialog)
    {
        setObjectName(TitleBarName);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 2, 2);
        caption_ = new QLabel(this);
        caption_->setTextFormat(Qt::PlainText);
        caption_->setAlignment(Qt::AlignCenter);
        QFont bold = caption_->font();
        bold.setBold(true);
        caption_->setFont(bold);
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("closeButton"));
        close_->setAutoRaise(true);
        close_->setFocusPolicy(Qt::NoFocus);
        close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
        // Qt's own word, in the user's language like the rest of Qt's frame.
        close_->setAccessibleName(QCoreApplication::translate("QMdiSubWindow", "Close"));
        close_->setToolTip(close_->accessibleName());
        // The button ends the dialog just as a window's own close would, through reject.
        connect(close_, &QToolButton::clicked, &dialog_, &QDialog::reject);
        row->addWidget(caption_, 1);
        row->addWidget(close_);
        Follow();
        dialog_.installEventFilter(this);
    }

    int Height() const { return sizeHint().height(); }

protected:
    // Returns false, so the dialog still gets every event it watches.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::WindowTitleChange)
            Follow();
        return false;
    }
    // The frameless dialog has nothing for the compositor to drag, so a left press on the bar
    // hands the move to the compositor.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && dialog_.windowHandle())
            dialog_.windowHandle()->startSystemMove();
    }

private:
    class Outline final : public QWidget {
    public:
        // Clicks pass through the outline to the widgets under it, which it covers entirely.
        explicit Outline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setPen(palette().color(QPalette::WindowText));
            // Shrunk by one pixel on the right and bottom, so the one-pixel pen stays inside the
            // widget there.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    };

    // The bar is raised last, so it lies above the outline and the dialog's contents, and the
    // outline lies above everything else.
    void Follow()
    {
        caption_->setText(dialog_.windowTitle());
        setGeometry(0, 0, dialog_.width(), Height());
        outline_->setGeometry(dialog_.rect());
        outline_->raise();
        raise();
    }

    QDialog& dialog_;
    QLabel* caption_ = nullptr;
    QToolButton* close_ = nullptr;
    // The dialog's child, not the bar's: it lies over all of the dialog.
    Outline* outline_ = new Outline(&dialog_);
};
}  // namespace

bool QtDrawsWindowFrames()
{
    wl_display* display = QtWaylandDisplay();
    if (!display)
        return false;
    // One compositor a process.
    static const bool compositorDraws = CompositorDrawsFrames(display);
    // With QT_WAYLAND_DISABLE_WINDOWDECORATION set, Qt draws no frame either, so no bar is needed.
    return !compositorDraws && qEnvironmentVariableIsEmpty("QT_WAYLAND_DISABLE_WINDOWDECORATION");
}

void UseOwnTitleBarWhereQtDrawsFrames(QDialog& dialog)
{
    // The name lookup keeps a second call for the same dialog from adding a second bar.
    if (!QtDrawsWindowFrames() || dialog.findChild<QWidget*>(TitleBarName, Qt::FindDirectChildrenOnly))
        return;
    // Frameless, so Qt draws no frame of its own alongside the bar.
    dialog.setWindowFlag(Qt::FramelessWindowHint, true);
    auto* bar = new TitleBar(dialog);
    // The bar overlays the dialog's top edge, so the layout's contents start below it; for example
    // a top margin of 11 with a 24-pixel bar becomes 35. Without a layout, nothing is moved.
    if (QLayout* layout = dialog.layout()) {
        QMargins m = layout->contentsMargins();
        m.setTop(m.top() + bar->Height());
        layout->setContentsMargins(m);
    }
}
