#pragma once

#include "scripted_window.h"

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <deque>
#include <vector>

// Answers the modal boxes and dialogs that the code under test raises on the
// GUI thread, so that no test blocks: message boxes with the queued buttons
// (OK, or No for a yes/no box, when nothing is queued), the agreement dialog
// with the queued decisions (declined when nothing is queued); the
// registration form is always cancelled. Records what it answered.
class ModalScript : public QObject {
    Q_OBJECT

public:
    ModalScript();

    void QueueBoxAnswer(QMessageBox::StandardButton button);
    void QueueAgreement(bool accept);

    const std::vector<ShownMessageBox>& Boxes() const { return m_boxes; }
    int AgreementRuns() const { return m_agreementRuns; }
    int FormRuns() const { return m_formRuns; }

    // Processes events until `count` boxes have been answered; false after
    // a generous time-out.
    bool WaitForBoxes(size_t count);

private:
    void AnswerActiveModal();

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_boxAnswers;
    std::deque<bool> m_agreements;
    std::vector<ShownMessageBox> m_boxes;
    int m_agreementRuns = 0;
    int m_formRuns = 0;
};
