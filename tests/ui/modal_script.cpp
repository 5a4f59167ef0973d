/*
 * A repeating timer finds the modal widget that is active and ends it according to its type,
 * taking queued answers from the front. This works while the code under test sits in a modal's
 * event loop, because that loop still delivers timer events. Answers must be queued before the
 * modal they are meant for opens.
 */
#include "modal_script.h"

#include "ui/agreement_dialog.h"
#include "ui/registration_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace {

constexpr int kPollIntervalMs = 10;
constexpr int kWaitMs = 30000;

MessageBoxIcon IconOf(const QMessageBox& box)
{
    switch (box.icon()) {
    case QMessageBox::Warning:
        return MessageBoxIcon::Warning;
    case QMessageBox::Information:
        return MessageBoxIcon::Information;
    case QMessageBox::Critical:
        return MessageBoxIcon::Error;
    case QMessageBox::Question:
        return MessageBoxIcon::Question;
    default:
        return MessageBoxIcon::None;
    }
}

} // namespace

ModalScript::ModalScript()
{
    m_timer.setInterval(kPollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalScript::AnswerActiveModal);
    m_timer.start();
}

void ModalScript::QueueBoxAnswer(QMessageBox::StandardButton button)
{
    m_boxAnswers.push_back(button);
}

void ModalScript::QueueAgreement(bool accept)
{
    m_agreements.push_back(accept);
}

bool ModalScript::WaitForBoxes(size_t count)
{
    return QTest::qWaitFor([&] { return m_boxes.size() >= count; }, kWaitMs);
}

void ModalScript::AnswerActiveModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // The presence of a Yes button alone decides the recorded kind; a box without one is
        // recorded as Ok.
        const bool yesNo = box->button(QMessageBox::Yes) != nullptr;
        m_boxes.push_back({box->text(), yesNo ? MessageBoxButtons::YesNo : MessageBoxButtons::Ok, IconOf(*box)});
        QMessageBox::StandardButton answer = yesNo ? QMessageBox::No : QMessageBox::Ok;
        if (!m_boxAnswers.empty()) {
            answer = m_boxAnswers.front();
            m_boxAnswers.pop_front();
        }
        // A queued answer must be a button that this box has, as button() returns null for one it
        // lacks. The box is recorded before the click, which closes it.
        box->button(answer)->click();
    } else if (auto* agreement = qobject_cast<AgreementDialog*>(modal)) {
        ++m_agreementRuns;
        // An empty queue gives false here, so the agreement is rejected.
        const bool accept = !m_agreements.empty() && m_agreements.front();
        if (!m_agreements.empty())
            m_agreements.pop_front();
        accept ? agreement->accept() : agreement->reject();
    } else if (auto* form = qobject_cast<RegistrationDialog*>(modal)) {
        ++m_formRuns;
        form->reject();
    }
}
