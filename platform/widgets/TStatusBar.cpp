// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TStatusBar.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TColor.h"
#include "platform/widgets/TPropertyTable.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
// A status bar to screen readers, named by the text it shows at the moment of asking: a
// message over the panels while one is up, else the panels' texts from left to right. The name
// says it all, so readers get no panels inside it to read a second time.
class StatusBarAccessible final : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(QStatusBar* bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        const auto* bar = static_cast<const QStatusBar*>(widget());
        if (!bar->currentMessage().isEmpty())
            return bar->currentMessage().trimmed();
        // The panels, or the progress of a long command laid over them.
        QList<QWidget*> parts;
        for (QLabel* label : bar->findChildren<QLabel*>())
            parts << label;
        for (QProgressBar* progress : bar->findChildren<QProgressBar*>())
            parts << progress;
        std::stable_sort(parts.begin(), parts.end(),
                         [bar](QWidget* a, QWidget* b) { return a->mapTo(bar, QPoint()).x() < b->mapTo(bar, QPoint()).x(); });
        QStringList shown;
        for (const QWidget* part : parts) {
            if (!part->isVisibleTo(bar))
                continue;
            const auto* label = qobject_cast<const QLabel*>(part);
            const QString text = (label ? label->text() : static_cast<const QProgressBar*>(part)->text()).trimmed();
            if (!text.isEmpty())
                shown << text;
        }
        return shown.join(QLatin1Char(' '));
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* bar = qobject_cast<QStatusBar*>(object))
        return new StatusBarAccessible(bar);
    return nullptr;
}
}  // namespace

TStatusBar::TStatusBar(TComponent* owner, QWidget* parent)
    : TControl(owner, new QStatusBar(parent), false), bar_(static_cast<QStatusBar*>(Widget())), panels_(*this)
{
    bar_->setSizeGripEnabled(false);
    // Qt forgets its factories with each application object; it takes each one only once.
    QAccessible::installFactory(&Factory);
}

void TStatusBar::TextChanged()
{
    if (QAccessible::isActive()) {
        QAccessibleEvent event(bar_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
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

void TStatusBar::ShowProgress(const QString& text, double fraction, const QString& hint)
{
    if (!progress_) {
        // Laid over the panels rather than among them, so the panels' own layout stays as it is.
        progress_ = new QWidget(bar_);
        progress_->setObjectName(QStringLiteral("progress"));
        progress_->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(progress_);
        progressText_ = new QLabel(progress_);
        progressText_->setTextFormat(Qt::PlainText);
        progressBar_ = new QProgressBar(progress_);
        progressBar_->setRange(0, 100);
        // The percentage is in the text beside the bar.
        progressBar_->setTextVisible(false);
        progressBar_->setFormat(QString());
        row->addWidget(progressText_);
        row->addWidget(progressBar_, 1);
    }
    const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    if (!progress_->isHidden() && progressStage_ == text)
        progressBar_->setValue(std::max(progressBar_->value(), percent));
    else
        progressBar_->setValue(percent);
    progressStage_ = text;
    QString shown = QStringLiteral("%1 %2 %").arg(text).arg(progressBar_->value());
    if (!hint.isEmpty())
        shown += QStringLiteral("  ") + hint;
    progressText_->setText(shown);
    // The text where the status text starts: after the first panel's leading spaces.
    int inset = 2;
    if (panels_.Count() > 0) {
        const QLabel* panel = panels_[0]->Handle();
        const QString panelText = panel->text();
        qsizetype spaces = 0;
        while (spaces < panelText.size() && panelText.at(spaces).isSpace())
            ++spaces;
        inset = panel->x() + panel->contentsRect().x() + std::max(panel->indent(), 0) +
                panel->fontMetrics().horizontalAdvance(panelText.left(spaces)) - progressText_->contentsRect().x();
    }
    progress_->layout()->setContentsMargins(std::max(inset, 2), 1, 2, 1);
    progress_->setGeometry(bar_->rect());
    if (progress_->isHidden()) {
        for (int i = 0; i < panels_.Count(); ++i)
            panels_[i]->Handle()->hide();
        progress_->show();
        progress_->raise();
    }
}

QString TStatusBar::ProgressText() const
{
    return progress_ && !progress_->isHidden() ? QStringLiteral("%1 %").arg(progressBar_->value()) : QString();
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
    static const TProperty<TStatusBar> table[] = {
        {"Panels", TFormValue::Collection, [](TStatusBar& b, const TFormValue& v) { b.ReadPanels(v.ToCollection()); }},
        {"SimplePanel", TFormValue::Boolean, [](TStatusBar&, const TFormValue& v) {
             if (v.ToBool())
                 throw EFormError("SimplePanel is not supported");
         }},
        {"UseSystemFont", TFormValue::Boolean, [](TStatusBar& b, const TFormValue& v) { b.useSystemFont_ = v.ToBool(); }},
        {"SizeGrip", TFormValue::Boolean, [](TStatusBar& b, const TFormValue& v) { b.sizeGrip_ = v.ToBool(); }},
    };
    return SetFromTable(*this, table, name, value) || TControl::SetProperty(name, value);
}

void TStatusBar::ReadPanels(const TFormCollection& stored)
{
    static const TProperty<TStatusPanel> table[] = {
        {"Width", TFormValue::Integer, [](TStatusPanel& p, const TFormValue& v) { p.SetWidth(v.ToInt()); }},
        {"Text", TFormValue::String, [](TStatusPanel& p, const TFormValue& v) { p.SetText(v.ToString()); }},
    };
    panels_.Clear();
    for (const auto& item : stored.items) {
        TStatusPanel* panel = panels_.Add();
        for (const TFormProperty& p : item)
            if (!SetFromTable(*panel, table, p.name, p.value))
                throw EFormError("unknown panel property " + p.name.toStdString());
    }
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
        TColor::System(QPalette::ButtonText).ApplyTo(*bar_, {QPalette::WindowText});
    }
    // A grip on a window that cannot be resized would promise what it cannot do.
    const QWidget* window = bar_->window();
    bar_->setSizeGripEnabled(sizeGrip_ && window->minimumSize() != window->maximumSize());
}
