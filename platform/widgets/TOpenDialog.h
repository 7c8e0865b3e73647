#pragma once
// The file dialog for opening, created once and kept for the run. FileName is 8-bit, as our file
// operations take it; the dialog starts from it and leaves the chosen name there, or leaves it
// untouched when cancelled.
#include "platform/widgets/TComponent.h"

#include <QFileDialog>
#include <QPointer>

#include <string>

class TOpenDialog : public TComponent {
public:
    TOpenDialog(TComponent* owner, QWidget* parent);
    ~TOpenDialog() override;

    QString ClassName() const override { return QStringLiteral("TOpenDialog"); }
    const std::string& FileName() const noexcept { return fileName_; }
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    // Modal. True when the user confirmed a name.
    bool Execute();

    QFileDialog* Handle() const noexcept { return dialog_; }

    bool SetProperty(const QString& name, const TFormValue& value) override;

protected:
    TOpenDialog(TComponent* owner, QWidget* parent, QFileDialog::AcceptMode mode);

private:
    void SetFilter(const QString& filter);

    QPointer<QFileDialog> dialog_;
    std::string fileName_;
};
