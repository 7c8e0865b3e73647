// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/OwnTitleBar.h"

#include "platform/widgets/WaylandTeardown.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {
const QString TitleBarName = QStringLiteral("titleBar");

// The compositor offers to draw frames when it has the xdg-decoration protocol; Qt then asks for
// them, with its own turned off as well. Asked on a queue of our own, so none of Qt's events is read here.
bool CompositorDrawsFrames(wl_display* display)
{
    wl_event_queue* queue = wl_display_create_queue(display);
    if (!queue)
        return false;
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    bool offered = false;
    if (wrapper) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        if (wl_registry* registry = wl_display_get_registry(wrapper)) {
            static const wl_registry_listener listener{
                [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
                    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                        *static_cast<bool*>(data) = true;
                },
                [](void*, wl_registry*, uint32_t) {},
            };
            wl_registry_add_listener(registry, &listener, &offered);
            wl_display_roundtrip_queue(display, queue);
            wl_registry_destroy(registry);
        }
        wl_proxy_wrapper_destroy(wrapper);
    }
    wl_event_queue_destroy(queue);
    return offered;
}

// The caption and the buttons across the top of the window, and a line around it all, as the
// window has no frame of its own.
class TitleBar final : public QWidget {
public:
    explicit TitleBar(QWidget& window) : QWidget(&window), window_(window)
    {
        setObjectName(TitleBarName);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 2, 2);
        caption_ = new QLabel(this);
        caption_->setTextFormat(Qt::PlainText);
        caption_->setAlignment(Qt::AlignCenter);
        // The application's font, not the window's: the main window's own font would give its
        // caption another face than the boxes have.
        QFont bold = QApplication::font();
        bold.setBold(true);
        caption_->setFont(bold);
        row->addWidget(caption_, 1);
        if (window.windowFlags() & Qt::WindowMinimizeButtonHint)
            row->addWidget(Button(QStyle::SP_TitleBarMinButton, "Minimize", [this] { window_.showMinimized(); }));
        row->addWidget(Button(QStyle::SP_TitleBarCloseButton, "Close", [this] { window_.close(); }));
        Follow();
        window_.installEventFilter(this);
    }

    int Height() const { return sizeHint().height(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::WindowTitleChange)
            Follow();
        return false;
    }
    // The style's icons are drawn in a grey of their own, faint on a dark or black bar: they take
    // the bar's text colour, and again when the palette changes.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            for (const auto& [button, icon] : icons_)
                Tint(button, icon);
        QWidget::changeEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && window_.windowHandle())
            window_.windowHandle()->startSystemMove();
    }

private:
    class Outline final : public QWidget {
    public:
        explicit Outline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    };

    QToolButton* Button(QStyle::StandardPixmap icon, const char* name, const std::function<void()>& action)
    {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        icons_.push_back({b, icon});
        Tint(b, icon);
        // Qt's own words, in the user's language like the rest of Qt's frame.
        b->setAccessibleName(QCoreApplication::translate("QMdiSubWindow", name));
        b->setToolTip(b->accessibleName());
        connect(b, &QToolButton::clicked, this, action);
        return b;
    }

    void Tint(QToolButton* button, QStyle::StandardPixmap icon) const
    {
        const QSize size = button->iconSize();
        QPixmap pixmap = style()->standardIcon(icon, nullptr, this).pixmap(size, devicePixelRatioF());
        {
            QPainter p(&pixmap);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(QPoint(0, 0), pixmap.size()), palette().color(QPalette::ButtonText));
        }
        button->setIcon(QIcon(pixmap));
    }

    void Follow()
    {
        caption_->setText(window_.windowTitle());
        setGeometry(0, 0, window_.width(), Height());
        outline_->setGeometry(window_.rect());
        outline_->raise();
        raise();
    }

    QWidget& window_;
    QLabel* caption_ = nullptr;
    std::vector<std::pair<QToolButton*, QStyle::StandardPixmap>> icons_;
    // The window's child, not the bar's: it lies over all of the window.
    Outline* outline_ = new Outline(&window_);
};
}  // namespace

void TurnOffQtWindowFrames()
{
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

bool WindowsDrawTheirOwnFrames()
{
    wl_display* display = QtWaylandDisplay();
    if (!display)
        return false;
    // One compositor a process.
    static const bool compositorDraws = CompositorDrawsFrames(display);
    return !compositorDraws;
}

int AddOwnTitleBar(QWidget& window)
{
    // By name: Qt 6.8 finds by class only those that declare Q_OBJECT.
    if (auto* bar = static_cast<TitleBar*>(window.findChild<QWidget*>(TitleBarName, Qt::FindDirectChildrenOnly)))
        return bar->Height();
    return (new TitleBar(window))->Height();
}

void UseOwnTitleBarWhereNeeded(QDialog& dialog)
{
    if (!WindowsDrawTheirOwnFrames() || dialog.findChild<QWidget*>(TitleBarName, Qt::FindDirectChildrenOnly))
        return;
    const int height = AddOwnTitleBar(dialog);
    if (QLayout* layout = dialog.layout()) {
        QMargins m = layout->contentsMargins();
        m.setTop(m.top() + height);
        layout->setContentsMargins(m);
    }
}
