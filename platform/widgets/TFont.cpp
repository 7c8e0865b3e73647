// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TFont.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TPropertyTable.h"

// Only a sub-property that the table accepts marks the font as assigned. An unknown name returns
// false and leaves assigned_ unchanged.
bool TFont::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TFont> table[] = {
        {"Name", TFormValue::String, [](TFont& f, const TFormValue& v) { f.font_.setFamily(v.ToString()); }},
        // A negative height is the character height without internal leading: Qt's pixel size.
        {"Height", TFormValue::Integer, [](TFont& f, const TFormValue& v) {
             const int h = v.ToInt();
             // Zero is rejected. Either sign ends up as a pixel size, so -13 and 13 both give 13
             // px.
             if (h == 0)
                 throw EFormError("Font.Height must not be 0");
             f.font_.setPixelSize(h < 0 ? -h : h);
         }},
        {"Size", TFormValue::Integer, [](TFont& f, const TFormValue& v) { f.font_.setPointSize(v.ToInt()); }},
        {"Style", TFormValue::Set, [](TFont& f, const TFormValue& v) {
             // Style replaces the whole set of flags. All four are cleared first, so [fsBold]
             // alone turns italic off again, and [] gives a plain font.
             f.font_.setBold(false), f.font_.setItalic(false), f.font_.setUnderline(false), f.font_.setStrikeOut(false);
             for (const QString& s : v.ToSet()) {
                 const auto setStyle = IdentToValue<void (QFont::*)(bool)>(
                     {{"fsBold", &QFont::setBold}, {"fsItalic", &QFont::setItalic}, {"fsUnderline", &QFont::setUnderline},
                      {"fsStrikeOut", &QFont::setStrikeOut}},
                     s, "unknown font style");
                 (f.font_.*setStyle)(true);
             }
         }},
        {"Color", TFormValue::Ident, [](TFont& f, const TFormValue& v) { f.color_ = TColor::FromIdent(v.ToIdent()); }},
        // Qt picks glyphs per character; only the default character set makes sense here.
        {"Charset", TFormValue::Ident, [](TFont&, const TFormValue& v) {
             // The result is discarded; the call only serves to reject any identifier other than
             // DEFAULT_CHARSET.
             IdentToValue<bool>({{"DEFAULT_CHARSET", true}}, v.ToIdent(), "only DEFAULT_CHARSET is supported, not");
         }},
    };
    if (!SetFromTable(*this, table, name, value))
        return false;
    // This is reached only after the setter ran without throwing, so a rejected value never marks
    // the font as assigned.
    assigned_ = true;
    return true;
}

void TFont::ApplyTo(QWidget& widget) const
{
    // An unassigned font leaves the widget's own font and palette alone, so the widget keeps
    // following its Qt parent.
    if (!assigned_)
        return;
    widget.setFont(font_);
    // The colour goes to three text roles so that labels, buttons and editable text all use it.
    if (color_)
        color_->ApplyTo(widget, {QPalette::WindowText, QPalette::ButtonText, QPalette::Text});
}
