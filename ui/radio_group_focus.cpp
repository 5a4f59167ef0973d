/*
 * Gives one button of a group the tab stop by recomputing every button's focus policy, once at
 * set-up and again after each change of selection.
 */
#include "ui/radio_group_focus.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace {

void MoveTabStop(QButtonGroup& group)
{
    const QList<QAbstractButton*> buttons = group.buttons();
    if (buttons.isEmpty())
        return;
    const QAbstractButton* stop = group.checkedButton() ? group.checkedButton() : buttons.first();
    for (QAbstractButton* button : buttons) {
        // Only the Tab bit changes, so focus by click stays as it was.
        const Qt::FocusPolicy policy = button->focusPolicy();
        button->setFocusPolicy(button == stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                              : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

} // namespace

void KeepTabStopOnSelectedButton(QButtonGroup& group)
{
    QObject::connect(&group, &QButtonGroup::buttonToggled, &group, [&group](QAbstractButton*, bool checked) {
        // A change of selection also signals the button that lost its check; that signal is
        // ignored.
        if (checked)
            MoveTabStop(group);
    });
    MoveTabStop(group);
}
