#pragma once
// Colours as a stored layout names them: a system colour follows the desktop's palette, the
// others are fixed.
#include <QColor>
#include <QPalette>
#include <QString>

class TColor {
public:
    // EFormError for a name this class does not know.
    static TColor FromIdent(const QString& ident);

    QColor Resolve(const QPalette& palette) const;

private:
    bool system_ = false;
    QPalette::ColorRole role_ = QPalette::Window;
    QColor rgb_;
};
