#include "platform/widgets/TFont.h"

#include "platform/widgets/EFormError.h"

#include <QApplication>

bool TFont::SetProperty(const QString& name, const TFormValue& value)
{
    if (name == QLatin1String("Name")) {
        font_.setFamily(value.ToString());
    } else if (name == QLatin1String("Height")) {
        // A negative height is the character height without internal leading: Qt's pixel size.
        const int h = value.ToInt();
        if (h == 0)
            throw EFormError("Font.Height must not be 0");
        font_.setPixelSize(h < 0 ? -h : h);
    } else if (name == QLatin1String("Size")) {
        font_.setPointSize(value.ToInt());
    } else if (name == QLatin1String("Style")) {
        const QStringList& styles = value.ToSet();
        font_.setBold(styles.contains(QLatin1String("fsBold")));
        font_.setItalic(styles.contains(QLatin1String("fsItalic")));
        font_.setUnderline(styles.contains(QLatin1String("fsUnderline")));
        font_.setStrikeOut(styles.contains(QLatin1String("fsStrikeOut")));
        for (const QString& s : styles)
            if (s != QLatin1String("fsBold") && s != QLatin1String("fsItalic") && s != QLatin1String("fsUnderline") &&
                s != QLatin1String("fsStrikeOut"))
                throw EFormError("unknown font style " + s.toStdString());
    } else if (name == QLatin1String("Color")) {
        color_ = TColor::FromIdent(value.ToIdent());
        if (!color_)
            throw EFormError("unknown colour " + value.text.toStdString());
    } else if (name == QLatin1String("Charset")) {
        // Qt picks glyphs per character; only the default character set makes sense here.
        if (value.ToIdent() != QLatin1String("DEFAULT_CHARSET"))
            throw EFormError("only DEFAULT_CHARSET is supported");
    } else {
        return false;
    }
    assigned_ = true;
    return true;
}

void TFont::ApplyTo(QWidget& widget) const
{
    if (!assigned_)
        return;
    widget.setFont(font_);
    if (color_) {
        QPalette p = widget.palette();
        const QColor c = color_->Resolve(QApplication::palette());
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            p.setColor(role, c);
        widget.setPalette(p);
    }
}
