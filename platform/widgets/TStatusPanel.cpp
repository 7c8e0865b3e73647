#include "platform/widgets/TStatusPanel.h"

#include "platform/widgets/TStatusBar.h"

TStatusPanel::TStatusPanel(TStatusBar& bar) : bar_(bar), label_(new QLabel(bar.Handle()))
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

void TStatusPanel::SetText(const QString& text)
{
    label_->setText(text);
    bar_.TextChanged();
}

void TStatusPanel::SetWidth(int width)
{
    width_ = width;
    bar_.PanelsChanged();
}
