/*
 * Ties numeric control ids to Qt widgets through a dynamic property, so that captions can be set
 * from a table. ApplyControlTexts looks up the control of each entry by a recursive search and
 * hands it to a setter that picks the text property by widget class.
 */
#include "ui/control_texts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char kControlIdProperty[] = "controlId";

bool HasControlId(const QWidget* widget, int controlId)
{
    const QVariant value = widget->property(kControlIdProperty);
    // A widget without the property gives an invalid QVariant, whose toInt() is 0; without
    // isValid() a search for id 0 would match it.
    return value.isValid() && value.toInt() == controlId;
}

QWidget* FindControlBelow(const QWidget* parent, int controlId)
{
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // children() also lists objects that are not widgets, such as layouts, for which the cast
        // gives nullptr.
        if (!widget || widget->isWindow())
            continue;
        if (HasControlId(widget, controlId))
            return widget;
        if (QWidget* found = FindControlBelow(widget, controlId))
            return found;
    }
    return nullptr;
}

void SetControlText(QWidget* control, const QString& text)
{
    // QAbstractButton covers push buttons, check boxes and radio buttons alike.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* groupBox = qobject_cast<QGroupBox*>(control))
        groupBox->setTitle(text);
    else if (auto* lineEdit = qobject_cast<QLineEdit*>(control))
        lineEdit->setText(text);
    else
        control->setWindowTitle(text);
}

} // namespace

void SetControlId(QWidget* control, int controlId)
{
    control->setProperty(kControlIdProperty, controlId);
}

QWidget* FindControl(QWidget* window, int controlId)
{
    return FindControlBelow(window, controlId);
}

void ApplyControlTexts(QWidget* window, const ControlTextEntry* list)
{
    for (const ControlTextEntry* entry = list; entry->key != 0; ++entry) {
        if (QWidget* control = FindControl(window, entry->controlId))
            SetControlText(control, GetCatalogueText(entry->key).toString());
    }
}
