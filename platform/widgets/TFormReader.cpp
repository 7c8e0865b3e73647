#include "platform/widgets/TFormReader.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TComponentRegistry.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TPublished.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QRegularExpression objectLine(QStringLiteral(R"(^object\s+([A-Za-z_]\w*)\s*:\s*([A-Za-z_]\w*)$)"));
const QRegularExpression propertyLine(QStringLiteral(R"(^([A-Za-z_][\w.]*)\s*=\s*(.*)$)"));
const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_][\w.]*$)"));
const QRegularExpression integer(QStringLiteral(R"(^-?\d+$)"));
}  // namespace

TFormReader::TFormReader(const QString& path) : fileName_(QFileInfo(path).fileName())
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EFormError("Cannot read the form file " + QFile::encodeName(path).toStdString());
    lines_ = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

TFormReader::TFormReader(const QString& fileName, const QString& text)
    : fileName_(fileName), lines_(text.split(QLatin1Char('\n')))
{
}

void TFormReader::Fail(int line, const QString& what) const
{
    throw EFormError(QStringLiteral("%1(%2): %3").arg(fileName_).arg(line).arg(what).toStdString());
}

// The next line that holds anything, trimmed; `number` counts from 1.
QString TFormReader::NextLine(int& number)
{
    while (!AtEnd()) {
        number = static_cast<int>(++next_);
        const QString line = lines_[next_ - 1].trimmed();
        if (!line.isEmpty())
            return line;
    }
    number = static_cast<int>(lines_.size());
    return {};
}

TFormReader::Object TFormReader::ParseObject()
{
    int number = 0;
    const QString head = NextLine(number);
    const auto m = objectLine.match(head);
    if (!m.hasMatch())
        Fail(number, QStringLiteral("'object Name: TClass' expected"));
    Object object;
    object.name = m.captured(1);
    object.className = m.captured(2);
    object.line = number;
    for (;;) {
        if (AtEnd())
            Fail(number, QStringLiteral("'end' of %1 missing").arg(object.name));
        const qsizetype here = next_;
        const QString line = NextLine(number);
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("end"))
            return object;
        if (line.startsWith(QLatin1String("object "))) {
            next_ = here;
            object.children.push_back(ParseObject());
            continue;
        }
        const auto p = propertyLine.match(line);
        if (!p.hasMatch())
            Fail(number, QStringLiteral("'Name = value' expected"));
        TFormProperty property;
        property.name = p.captured(1);
        property.line = number;
        property.value = ParseValue(p.captured(2).trimmed(), number);
        object.properties.push_back(std::move(property));
    }
}

TFormValue TFormReader::ParseValue(QString text, int line)
{
    TFormValue v;
    if (text.isEmpty())
        Fail(line, QStringLiteral("value missing"));
    if (text.startsWith(QLatin1Char('\'')) || text.startsWith(QLatin1Char('#'))) {
        v.kind = TFormValue::String;
        v.text = ParseString(text, line);
    } else if (text.startsWith(QLatin1Char('['))) {
        if (!text.endsWith(QLatin1Char(']')))
            Fail(line, QStringLiteral("']' missing"));
        v.kind = TFormValue::Set;
        const QString inner = text.mid(1, text.size() - 2).trimmed();
        if (!inner.isEmpty())
            for (const QString& item : inner.split(QLatin1Char(','))) {
                const QString name = item.trimmed();
                if (!identifier.match(name).hasMatch())
                    Fail(line, QStringLiteral("bad set member '%1'").arg(name));
                v.set << name;
            }
    } else if (text == QLatin1String("<>")) {
        v.kind = TFormValue::Collection;
    } else if (text == QLatin1String("<")) {
        v = ParseCollection(line);
    } else if (integer.match(text).hasMatch()) {
        bool ok = false;
        v.integer = text.toLongLong(&ok);
        if (!ok)
            Fail(line, QStringLiteral("number out of range"));
    } else if (identifier.match(text).hasMatch()) {
        v.kind = TFormValue::Ident;
        v.text = text;
    } else {
        Fail(line, QStringLiteral("cannot read the value '%1'").arg(text));
    }
    return v;
}

// 'quoted' pieces ('' inside is one quote) and #code characters, joined; a final '+' continues
// the string on the next line.
QString TFormReader::ParseString(QString text, int line)
{
    QString result;
    for (;;) {
        qsizetype i = 0;
        while (i < text.size()) {
            if (text[i] == QLatin1Char('\'')) {
                ++i;
                for (;;) {
                    if (i >= text.size())
                        Fail(line, QStringLiteral("string not closed"));
                    if (text[i] == QLatin1Char('\'')) {
                        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\'')) {
                            result += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    result += text[i++];
                }
            } else if (text[i] == QLatin1Char('#')) {
                const qsizetype start = ++i;
                while (i < text.size() && text[i].isDigit())
                    ++i;
                bool ok = false;
                const uint code = text.mid(start, i - start).toUInt(&ok);
                if (!ok || code > 0x10FFFF)
                    Fail(line, QStringLiteral("bad character code"));
                result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            } else {
                break;
            }
        }
        const QString rest = text.mid(i).trimmed();
        if (rest.isEmpty())
            return result;
        if (rest != QLatin1String("+"))
            Fail(line, QStringLiteral("unexpected '%1' after a string").arg(rest));
        text = NextLine(line);
        if (text.isEmpty())
            Fail(line, QStringLiteral("string continues past the end"));
    }
}

TFormValue TFormReader::ParseCollection(int line)
{
    TFormValue v;
    v.kind = TFormValue::Collection;
    for (;;) {
        QString text = NextLine(line);
        if (text.isEmpty())
            Fail(line, QStringLiteral("'>' missing"));
        if (text == QLatin1String(">"))
            return v;
        if (text != QLatin1String("item"))
            Fail(line, QStringLiteral("'item' expected"));
        std::vector<TFormProperty>& item = v.items.emplace_back();
        for (;;) {
            text = NextLine(line);
            if (text == QLatin1String("end"))
                break;
            if (text == QLatin1String("end>"))
                return v;
            const auto p = propertyLine.match(text);
            if (!p.hasMatch())
                Fail(line, QStringLiteral("'Name = value' or 'end' expected"));
            item.push_back({p.captured(1), ParseValue(p.captured(2).trimmed(), line), line});
        }
    }
}

void TFormReader::Read(TForm& form, TPublished& published)
{
    Read(form, published, TComponentRegistry::Standard());
}

void TFormReader::Read(TForm& form, TPublished& published, const TComponentRegistry& registry)
{
    next_ = 0;
    const Object root = ParseObject();
    int number = 0;
    if (!NextLine(number).isEmpty())
        Fail(number, QStringLiteral("text after the form's 'end'"));
    Apply(form, published, root, registry);
}

template <class C>
void TFormReader::SetProperties(C& component, const Object& object, const TPublished& published)
{
    for (const TFormProperty& p : object.properties) {
        if (p.name.startsWith(QLatin1String("On")) && p.value.kind == TFormValue::Ident) {
            const TPublished::Handler* handler = published.FindHandler(p.value.text);
            if (!handler)
                Fail(p.line, QStringLiteral("%1 has no handler %2").arg(published.ClassName(), p.value.text));
            // Every event reaches its handler through here, so no handler's failure unwinds into Qt.
            TNotifyEvent call = handler->call;
            const bool bound = component.BindEvent(p.name, [call](TObject* sender) {
                TApplication::Guarded([&] { call(sender); });
            });
            if (!bound)
                Fail(p.line, QStringLiteral("%1 has no event %2").arg(object.className, p.name));
            continue;
        }
        bool known = false;
        try {
            known = component.SetProperty(p.name, p.value);
        } catch (const EFormError& e) {
            Fail(p.line, QStringLiteral("%1: %2").arg(p.name, QString::fromStdString(e.Message())));
        }
        if (!known)
            Fail(p.line, QStringLiteral("%1 has no property %2").arg(object.className, p.name));
    }
}

void TFormReader::Apply(TForm& form, TPublished& published, const Object& root, const TComponentRegistry& registry)
{
    if (root.className != published.ClassName())
        Fail(root.line, QStringLiteral("the layout is of %1, not of %2").arg(root.className, published.ClassName()));
    form.SetName(root.name);
    SetProperties(form, root, published);

    std::vector<TComponent*> created;
    for (const Object& child : root.children) {
        if (!child.children.empty())
            Fail(child.children.front().line, QStringLiteral("%1 cannot hold components").arg(child.name));
        if (form.FindComponent(child.name))
            Fail(child.line, QStringLiteral("a second component named %1").arg(child.name));
        std::unique_ptr<TComponent> made = registry.Create(child.className, &form, form.Handle());
        if (!made)
            Fail(child.line, QStringLiteral("unknown class %1").arg(child.className));
        TPublished::Field* field = published.FindField(child.name);
        if (!field)
            Fail(child.line, QStringLiteral("%1 has no field %2").arg(published.ClassName(), child.name));
        if (!field->bind(made.get()))
            Fail(child.line, QStringLiteral("the field %1 cannot hold a %2").arg(child.name, child.className));
        field->bound = true;
        made->SetName(child.name);
        TComponent* component = form.InsertComponent(std::move(made));
        created.push_back(component);
        SetProperties(*component, child, published);
    }
    for (const TPublished::Field& f : published.Fields())
        if (!f.bound)
            Fail(root.line, QStringLiteral("the layout has no component for the field %1").arg(f.name));

    for (TComponent* c : created)
        c->Loaded();
    form.Loaded();
}
