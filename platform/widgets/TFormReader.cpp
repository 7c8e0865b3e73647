// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TFormReader.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TComponentRegistry.h"
#include "platform/widgets/TForm.h"
#include "platform/widgets/TPublished.h"

#include <QFileInfo>

// The file is parsed in the constructor, so syntax errors are thrown before Read is ever called.
TFormReader::TFormReader(const QString& path) : fileName_(QFileInfo(path).fileName()), root_(ParseFormFile(path)) {}

TFormReader::TFormReader(const QString& fileName, const QString& text) : fileName_(fileName), root_(ParseForm(fileName, text)) {}

void TFormReader::Fail(int line, const QString& what) const
{
    FailForm(fileName_, line, what);
}

void TFormReader::Read(TForm& form, TPublished& published)
{
    Read(form, published, TComponentRegistry::Standard());
}

void TFormReader::Read(TForm& form, TPublished& published, const TComponentRegistry& registry)
{
    Apply(form, published, root_, registry);
}

template <class C>
void TFormReader::SetProperties(C& component, const TFormObject& object, const TPublished& published)
{
    for (const TFormProperty& p : object.properties) {
        // A property starting with "On" whose value is an identifier is an event binding, as in
        // OnClick = Button1Click. Any other property goes to SetProperty.
        if (p.name.startsWith(QLatin1String("On")) && p.value.kind() == TFormValue::Ident) {
            const TPublished::Handler* handler = published.FindHandler(p.value.ToIdent());
            if (!handler)
                Fail(p.line, QStringLiteral("%1 has no handler %2").arg(published.ClassName(), p.value.ToIdent()));
            if (!component.BindEvent(p.name, handler->call))
                Fail(p.line, QStringLiteral("%1 has no event %2").arg(object.className, p.name));
            continue;
        }
        bool known = false;
        // An EFormError from a setter is thrown again with the file, the line and the property
        // name added, for example "form.txt(7): Font.Height: Font.Height must not be 0".
        try {
            known = component.SetProperty(p.name, p.value);
        } catch (const EFormError& e) {
            Fail(p.line, QStringLiteral("%1: %2").arg(p.name, QString::fromStdString(e.Message())));
        }
        // false means neither the component nor its base classes know the name.
        if (!known)
            Fail(p.line, QStringLiteral("%1 has no property %2").arg(object.className, p.name));
    }
}

// The form's own properties are set first. Each child is then created, bound, named, inserted and
// given its properties. Loaded runs only after all of them exist, children before the form, so the
// form's alignment and tab order see the controls' final bounds.
void TFormReader::Apply(TForm& form, TPublished& published, const TFormObject& root, const TComponentRegistry& registry)
{
    if (root.className != published.ClassName())
        Fail(root.line, QStringLiteral("the layout is of %1, not of %2").arg(root.className, published.ClassName()));
    form.SetName(root.name);
    SetProperties(form, root, published);

    std::vector<TComponent*> created;
    for (const TFormObject& child : root.children) {
        // Only one level of nesting is allowed: components directly inside the form.
        if (!child.children.empty())
            Fail(child.children.front().line, QStringLiteral("%1 cannot hold components").arg(child.name));
        if (form.FindComponent(child.name))
            Fail(child.line, QStringLiteral("a second component named %1").arg(child.name));
        // Until InsertComponent takes it, the new component belongs to made, so a failing check
        // below destroys it as the exception unwinds.
        std::unique_ptr<TComponent> made = registry.Create(child.className, &form, form.ClientArea());
        if (!made)
            Fail(child.line, QStringLiteral("unknown class %1").arg(child.className));
        TPublished::Field* field = published.FindField(child.name);
        if (!field)
            Fail(child.line, QStringLiteral("%1 has no field %2").arg(published.ClassName(), child.name));
        if (!field->bind(made.get()))
            Fail(child.line, QStringLiteral("the field %1 cannot hold a %2").arg(child.name, child.className));
        // Marking the field lets the sweep below find fields that no component filled.
        field->bound = true;
        made->SetName(child.name);
        TComponent* component = form.InsertComponent(std::move(made));
        created.push_back(component);
        SetProperties(*component, child, published);
    }
    // Every published field must have a component in the layout.
    for (const TPublished::Field& f : published.Fields())
        if (!f.bound)
            Fail(root.line, QStringLiteral("the layout has no component for the field %1").arg(f.name));

    for (TComponent* c : created)
        c->Loaded();
    form.Loaded();
}
