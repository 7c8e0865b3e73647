// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TStatusPanel.h"

#include "platform/widgets/TStatusBar.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Fits its text to its box again whenever the box, the text or the font it starts from changes.
class TPanelLabel final : public QLabel {
public:
    explicit TPanelLabel(QWidget* parent) : QLabel(parent) {}

    const QString& FullText() const noexcept { return full_; }
    void SetFullText(const QString& text)
    {
        full_ = text;
        Fit();
    }

    // The bar gives the panel its size; a hint that followed the fitted font would move the
    // size the font is fitted to, and the two could chase each other for ever.
    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Fit();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::ParentChange)
            Fit();
    }

private:
    // Where QLabel draws its text: the contents less the margins and the indent.
    QSize Room() const
    {
        const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        return {r.width() - std::max(indent(), 0), r.height()};
    }
    // By the ink, as QLabel lays the line out: centred in the room by its ascent and descent.
    bool Fits(const QFont& font, const QString& text, QSize room) const
    {
        const QFontMetricsF fm(font, this);
        const QRectF ink = fm.tightBoundingRect(text);
        // The ink of the last letter may reach past its advance.
        const qreal width = std::max(fm.horizontalAdvance(text), ink.right());
        const qreal baseline = (room.height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
        return width <= room.width() && baseline + ink.top() >= 0 && baseline + ink.bottom() <= room.height();
    }
    // The words that fit before "…"; the leading spaces stay, as they give the indent.
    QString CutAtWord(const QFont& font, QSize room) const
    {
        const QString ellipsis(QChar(0x2026));
        QString shown = ellipsis;
        qsizetype lead = 0;
        while (lead < full_.size() && full_[lead] == QLatin1Char(' '))
            ++lead;
        for (qsizetype end = full_.indexOf(QLatin1Char(' '), lead); end > 0; end = full_.indexOf(QLatin1Char(' '), end + 1)) {
            const QString candidate = full_.left(end) + ellipsis;
            if (!Fits(font, candidate, room))
                break;
            shown = candidate;
        }
        return shown;
    }
    void Fit()
    {
        if (fitting_ || !parentWidget())
            return;
        fitting_ = true;
        const QFont base = parentWidget()->font();
        const QSize room = Room();
        QFont font = base;
        QString shown = full_;
        if (!full_.isEmpty() && room.width() > 0 && !Fits(font, full_, room)) {
            const double start = base.pointSizeF() > 0 ? base.pointSizeF()
                                                        : base.pixelSize() * 72.0 / logicalDpiY();
            // Half points: about a pixel at 96 dpi, so no size that fits is passed over.
            bool fitted = false;
            for (double size = std::floor(start * 2 - 0.01) / 2; size >= TStatusPanel::SmallestPointSize; size -= 0.5) {
                font.setPointSizeF(size);
                if (Fits(font, full_, room)) {
                    fitted = true;
                    break;
                }
            }
            if (!fitted) {
                font.setPointSizeF(TStatusPanel::SmallestPointSize);
                shown = CutAtWord(font, room);
            }
        }
        const bool cut = shown != full_;
        if (cut || cut_) {
            setToolTip(cut ? full_ : QString());
            setAccessibleDescription(cut ? full_ : QString());
            cut_ = cut;
        }
        if (font != this->font())
            setFont(font);
        if (shown != text())
            setText(shown);
        fitting_ = false;
    }

    QString full_;
    bool fitting_ = false;
    bool cut_ = false;
};

}  // namespace

TStatusPanel::TStatusPanel(TStatusBar& bar) : bar_(bar), label_(new TPanelLabel(bar.Handle()))
{
    label_->setTextFormat(Qt::PlainText);
    label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Text starts at the panel's edge; its own leading spaces give any indent.
    label_->setIndent(1);
}

TStatusPanel::~TStatusPanel()
{
    delete label_.data();
}

QString TStatusPanel::Text() const
{
    return static_cast<const TPanelLabel*>(label_.data())->FullText();
}

void TStatusPanel::SetText(const QString& text)
{
    static_cast<TPanelLabel*>(label_.data())->SetFullText(text);
    bar_.TextChanged();
}

void TStatusPanel::SetWidth(int width)
{
    width_ = width;
    bar_.PanelsChanged();
}
