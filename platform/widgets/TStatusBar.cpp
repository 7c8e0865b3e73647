#include "platform/widgets/TStatusBar.h"

#include "platform/widgets/EFormError.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

TStatusBar::TStatusBar(TComponent* owner, QWidget* parent)
    : TControl(owner, new QStatusBar(parent), false), bar_(static_cast<QStatusBar*>(Widget())), panels_(*this)
{
    bar_->setSizeGripEnabled(false);
}

TStatusBar::~TStatusBar()
{
    // Panels hold labels on the bar; let them go while the bar is still here.
    panels_.Clear();
}

void TStatusBar::PanelsChanged()
{
    const int n = panels_.Count();
    for (int i = 0; i < n; ++i)
        bar_->removeWidget(panels_[i]->Handle());
    for (int i = 0; i < n; ++i) {
        QLabel* label = panels_[i]->Handle();
        const bool last = i == n - 1;
        label->setMinimumWidth(last ? 0 : panels_[i]->Width());
        label->setMaximumWidth(last ? QWIDGETSIZE_MAX : panels_[i]->Width());
        bar_->addWidget(label, last ? 1 : 0);
        label->show();
    }
}

void TStatusBar::ShowProgress(const QString& text, double fraction)
{
    if (!progress_) {
        // Laid over the panels rather than among them, so the panels' own layout stays as it is.
        progress_ = new QWidget(bar_);
        progress_->setObjectName(QStringLiteral("progress"));
        progress_->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(progress_);
        row->setContentsMargins(2, 1, 2, 1);
        progressText_ = new QLabel(progress_);
        progressText_->setTextFormat(Qt::PlainText);
        progressBar_ = new QProgressBar(progress_);
        progressBar_->setRange(0, 100);
        progressBar_->setFormat(QStringLiteral("%p%"));
        progressBar_->setTextVisible(true);
        row->addWidget(progressText_);
        row->addWidget(progressBar_, 1);
    }
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    if (!progress_->isHidden() && progressText_->text() == text)
        progressBar_->setValue(std::max(progressBar_->value(), percent));
    else
        progressBar_->setValue(percent);
    progressText_->setText(text);
    progress_->setGeometry(bar_->rect());
    if (progress_->isHidden()) {
        for (int i = 0; i < panels_.Count(); ++i)
            panels_[i]->Handle()->hide();
        progress_->show();
        progress_->raise();
    }
}

void TStatusBar::HideProgress()
{
    if (!progress_ || progress_->isHidden())
        return;
    progress_->hide();
    for (int i = 0; i < panels_.Count(); ++i)
        panels_[i]->Handle()->show();
}

bool TStatusBar::SetProperty(const QString& name, const TFormValue& value)
{
    if (name == QLatin1String("Panels")) {
        if (value.kind != TFormValue::Collection)
            throw EFormError("a collection expected");
        panels_.Clear();
        for (const auto& item : value.items) {
            TStatusPanel* panel = panels_.Add();
            for (const TFormProperty& p : item) {
                if (p.name == QLatin1String("Width"))
                    panel->SetWidth(p.value.ToInt());
                else if (p.name == QLatin1String("Text"))
                    panel->SetText(p.value.ToString());
                else
                    throw EFormError("unknown panel property " + p.name.toStdString());
            }
        }
    } else if (name == QLatin1String("SimplePanel")) {
        if (value.ToBool())
            throw EFormError("SimplePanel is not supported");
    } else if (name == QLatin1String("UseSystemFont")) {
        useSystemFont_ = value.ToBool();
    } else if (name == QLatin1String("SizeGrip")) {
        sizeGrip_ = value.ToBool();
    } else {
        return TControl::SetProperty(name, value);
    }
    return true;
}

void TStatusBar::Loaded()
{
    TControl::Loaded();
    if (useSystemFont_) {
        // The desktop's hint font; every property set, so nothing of the window's font comes through.
        const QFont app = QToolTip::font();
        QFont f(app.family());
        if (app.pointSizeF() > 0)
            f.setPointSizeF(app.pointSizeF());
        else
            f.setPixelSize(app.pixelSize());
        f.setWeight(QFont::Normal);
        f.setItalic(false);
        bar_->setFont(f);
        QPalette p = bar_->palette();
        p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
        bar_->setPalette(p);
    }
    // A grip on a window that cannot be resized would promise what it cannot do.
    const QWidget* window = bar_->window();
    bar_->setSizeGripEnabled(sizeGrip_ && window->minimumSize() != window->maximumSize());
}
