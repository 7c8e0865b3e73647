#pragma once
// The bar along a window's edge, in the desktop's own font unless told otherwise.
#include "platform/widgets/TControl.h"
#include "platform/widgets/TStatusPanels.h"

#include <QStatusBar>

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

    bool SetProperty(const QString& name, const TFormValue& value) override;
    void Loaded() override;

private:
    void ReadPanels(const TFormCollection& stored);
    QStatusBar* bar_;
    TStatusPanels panels_;
    bool useSystemFont_ = true;
    bool sizeGrip_ = true;
};
