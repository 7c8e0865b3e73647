// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The bar along a window's edge, in the desktop's own font unless told otherwise.
#include "platform/widgets/TControl.h"
#include "platform/widgets/TStatusPanels.h"

#include <QStatusBar>

class QLabel;
class QProgressBar;

class TStatusBar : public TControl {
public:
    TStatusBar(TComponent* owner, QWidget* parent);
    ~TStatusBar() override;

    QString ClassName() const override { return QStringLiteral("TStatusBar"); }
    TStatusPanels& Panels() noexcept { return panels_; }
    QStatusBar* Handle() const noexcept { return bar_; }
    // Lays the panels out again after one came or went or changed its width.
    void PanelsChanged();
    // Tells screen readers that the panels' text has changed (Qt tells them of a message).
    void TextChanged();

    // A long command's progress in place of the panels: what it does, the percentage and `hint`
    // (how to stop it), then a bar; the text starts where the first panel's text does. The
    // percentage does not go back while the same text is shown.
    void ShowProgress(const QString& text, double fraction, const QString& hint = {});
    // The percentage shown, "40 %"; empty while no progress is shown.
    QString ProgressText() const;
    // The panels again, as they were.
    void HideProgress();

    bool SetProperty(const QString& name, const TFormValue& value) override;
    void Loaded() override;

private:
    void ReadPanels(const TFormCollection& stored);
    QStatusBar* bar_;
    QWidget* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QString progressStage_;
    TStatusPanels panels_;
    bool useSystemFont_ = true;
    bool sizeGrip_ = true;
};
