/*
 * Gives controls their accessible names from captions already on screen. Buttons and group boxes
 * are named first, then the listed controls from their labels, so a listed name replaces one set
 * before. Captions must be in place by then, because the names are copies and do not follow later
 * changes.
 */
#include "ui/accessible_names.h"

#include "ui/control_texts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace {

// A caption as spoken: without the blanks that only place it ("  〒").
QString SpokenCaption(const QString& caption)
{
    return caption.trimmed();
}

// QAbstractButton also covers check boxes and radio buttons. Other widget types give an empty
// caption.
QString CaptionOf(const QWidget* control)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    return {};
}

} // namespace

void NameControlsForScreenReaders(QWidget* window, std::span<const LabelledControl> labelled)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        button->setAccessibleName(SpokenCaption(button->text()));
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        group->setAccessibleName(SpokenCaption(group->title()));
    for (const LabelledControl& entry : labelled) {
        QWidget* control = FindControl(window, entry.controlId);
        QWidget* label = FindControl(window, entry.labelId);
        // A pair with either control missing from this window is skipped, and the rest still get
        // their names.
        if (!control || !label)
            continue;
        control->setAccessibleName(SpokenCaption(CaptionOf(label)));
        // Only a QLabel can have a buddy; a group box gives its title and nothing more.
        if (auto* text = qobject_cast<QLabel*>(label))
            text->setBuddy(control);
    }
}
