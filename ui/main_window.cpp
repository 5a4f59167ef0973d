#include "ui/main_window.h"

#include "card/credentials_file.h"
#include "net/http_session.h"
#include "services/manual_download.h"
#include "ui/accessible_names.h"
#include "ui/change_registration.h"
#include "ui/control_texts.h"
#include "ui/dialog_template.h"
#include "ui/main_window_link.h"
#include "ui/message_box.h"
#include "ui/progress_line_bar.h"
#include "ui/progress_view.h"
#include "text/notices.h"
#include "text/message_catalogue.h"
#include "ui/wifi_settings_dialog.h"
#include "update/finish_self_replacement.h"
#include "update/new_updater_start.h"
#include "task/progress_state.h"
#include "update/update_check.h"
#include "task/update_task.h"
#include "update/update_worker.h"
#include "task/window_messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr char kProductName[] = "QTR5800";

constexpr int kExitId = 1;
constexpr int kUpdateId = 1000;
constexpr int kStatusLogId = 1001;
constexpr int kSerialId = 1002;
constexpr int kPasswordId = 1003;
constexpr int kNewsId = 1006;
constexpr int kChangeRegistrationId = 1007;
constexpr int kProgressBarId = 1008;
constexpr int kProgressCountId = 1009;
constexpr int kManualId = 1010;
constexpr int kWiFiId = 1012;

// The window's template in template order, which is also the tab order.
constexpr TemplateSize kTemplateSize{300, 201};
constexpr TemplateControl kTemplate[] = {
    {kExitId, ControlKind::Button, 212, 180, 81, 14},
    {kUpdateId, ControlKind::DefaultButton, 211, 70, 82, 14},
    {kStatusLogId, ControlKind::MultiLineEdit, 7, 18, 195, 143},
    {1030, ControlKind::Label, 7, 7, 196, 8},
    {1031, ControlKind::Label, 210, 7, 83, 8},
    {kSerialId, ControlKind::Edit, 211, 19, 82, 14},
    {1032, ControlKind::Label, 212, 36, 81, 8},
    {kPasswordId, ControlKind::PasswordEdit, 211, 47, 82, 14},
    {kNewsId, ControlKind::CheckBox, 213, 91, 80, 10},
    {kChangeRegistrationId, ControlKind::Button, 212, 108, 81, 14},
    {kProgressBarId, ControlKind::ProgressBar, 7, 180, 196, 14},
    {kProgressCountId, ControlKind::Label, 7, 168, 64, 8},
    {kManualId, ControlKind::Button, 212, 147, 81, 14},
    {kWiFiId, ControlKind::Button, 212, 128, 81, 14},
};

constexpr ControlTextEntry kControlTexts[] = {
    {1, 0x02},    {1000, 0x03}, {1030, 0x04}, {1031, 0x05}, {1032, 0x06},
    {1006, 0x07}, {1007, 0x08}, {1010, 0x09}, {1012, 0x0A}, {0, 0},
};

// Controls that a screen reader names by the caption beside them.
constexpr LabelledControl kLabelledControls[] = {
    {1001, 1030}, {1002, 1031}, {1003, 1032}, {1008, 1030},
};

// The controls a running task disables, in the order they are disabled.
constexpr int kTaskControls[] = {kUpdateId, kSerialId, kPasswordId, kNewsId, kChangeRegistrationId, kExitId, kManualId};

constexpr int kCloseUpdaterDelayMs = 200;

template <typename Control>
Control* TemplateControlOf(QWidget* window, int controlId)
{
    return static_cast<Control*>(FindControl(window, controlId));
}

// The edit control shows lines split by "\n" alone.
QString StatusTextForDisplay(const QString& text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The program's icon, which its windows show.
QIcon ApplicationIcon()
{
    return QIcon(QStringLiteral(":/icon/qtr5800.png"));
}

} // namespace

// The title's format with the product name for its first "%s" and the
// program version for its second.
QString MainWindowTitle()
{
    QString title = GetCatalogueText(0x01).toString();
    for (const char* value : {kProductName, kClientVersion}) {
        const qsizetype at = title.indexOf(QStringLiteral("%s"));
        if (at >= 0)
            title.replace(at, 2, QString::fromLatin1(value));
    }
    return title;
}

MainWindow::MainWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_link(std::make_shared<MainWindowLink>(this))
{
    CreateControls();
}

MainWindow::~MainWindow()
{
    m_link->MarkClosed();
}

void MainWindow::CreateControls()
{
    CreateTemplateControls(this, kTemplate);
    m_exit = TemplateControlOf<QPushButton>(this, kExitId);
    m_update = TemplateControlOf<QPushButton>(this, kUpdateId);
    m_statusLog = TemplateControlOf<QPlainTextEdit>(this, kStatusLogId);
    m_serialEdit = TemplateControlOf<QLineEdit>(this, kSerialId);
    m_passwordEdit = TemplateControlOf<QLineEdit>(this, kPasswordId);
    m_newsBox = TemplateControlOf<QCheckBox>(this, kNewsId);
    m_changeRegistration = TemplateControlOf<QPushButton>(this, kChangeRegistrationId);
    m_manual = TemplateControlOf<QPushButton>(this, kManualId);
    m_wifi = TemplateControlOf<QPushButton>(this, kWiFiId);
    m_progress = std::make_unique<ProgressView>(TemplateControlOf<ProgressLineBar>(this, kProgressBarId),
                                                TemplateControlOf<QLabel>(this, kProgressCountId));

    m_statusLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As in the dialogs the system was described for, Tab and Shift+Tab
    // leave the multi-line status log and Enter presses the default button.
    m_statusLog->setTabChangesFocus(true);
    m_statusLog->installEventFilter(this);

    connect(m_exit, &QPushButton::clicked, this, [this] {
        PullFields();
        accept();
    });
    connect(m_update, &QPushButton::clicked, this, [this] { StartTask(UpdateWorker, TaskKind::Update); });
    connect(m_manual, &QPushButton::clicked, this, [this] { StartTask(DownloadManual, TaskKind::Manual); });
    connect(m_changeRegistration, &QPushButton::clicked, this,
            [this] { StartTask(ChangeRegistration, TaskKind::ChangeRegistration); });
    connect(m_wifi, &QPushButton::clicked, this, [this] {
        PullFields();
        OpenWiFiSettings(this, m_serial);
    });
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!m_opened) {
        m_opened = true;
        OpenWindow();
    }
    QDialog::showEvent(event);
}

void MainWindow::OpenWindow()
{
    PushFields();
    // Decoded once the window is up, so that it shows sooner; the dialogs it
    // opens take the icon from the application.
    QTimer::singleShot(0, this, [] { QApplication::setWindowIcon(ApplicationIcon()); });
    ReadCredentialsFile(m_serial, m_password);
    PushFields();
    m_updaterPath = QCoreApplication::applicationFilePath().left(kMaxUpdaterPathLength);
    m_update->setFocus();

    setWindowTitle(MainWindowTitle());
    ApplyControlTexts(this, kControlTexts);
    NameControlsForScreenReaders(this, kLabelledControls);
    // Once the captions are known: none may be cut in either language.
    FitTemplateControls(this, kTemplate, kTemplateSize);

    m_receiveNews = true;
    PushFields();
    m_wifi->hide();

    // An installed program has no self-replacement to finish.
    if (m_options.cleanupAtStart && m_options.mayReplaceItself)
        FinishSelfReplacement();
    if (m_options.autoStart)
        StartTask(UpdateWorker, TaskKind::Update);
}

void MainWindow::PullFields()
{
    m_statusText = m_statusLog->toPlainText();
    m_serial = m_serialEdit->text();
    m_password = m_passwordEdit->text();
    m_receiveNews = m_newsBox->isChecked();
}

void MainWindow::PushFields()
{
    m_statusLog->setPlainText(StatusTextForDisplay(m_statusText));
    m_serialEdit->setText(m_serial);
    m_passwordEdit->setText(m_password);
    m_newsBox->setChecked(m_receiveNews);
}

TaskWindow& MainWindow::Link()
{
    return *m_link;
}

bool MainWindow::IsWorkerAlive() const
{
    // Each task holds the link until its worker has finished with it.
    return m_link.use_count() > 1;
}

void MainWindow::StartTask(TaskBody body, TaskKind kind)
{
    auto task = std::make_unique<UpdateTask>();
    PullFields();
    task->window = m_link;
    task->serial = m_serial;
    task->password = m_password;
    task->notify = m_receiveNews ? 1 : 0;
    task->batch = kind == TaskKind::Update && m_options.batch ? 1 : 0;
    task->updaterPath = m_updaterPath;
    task->mayReplaceItself = m_options.mayReplaceItself;
    task->restarted = m_options.cleanupAtStart;
    const bool batch = task->batch != 0;
    m_progress->StartTask();
    SetTaskControls(TaskControls::Disabled);
    if (StartTaskThread(std::move(body), std::move(task), kind))
        return;
    // Nothing will report the end of a task that never started.
    SetTaskControls(TaskControls::Enabled);
    if (batch)
        done(0);
}

void MainWindow::SetTaskControls(TaskControls state)
{
    for (int controlId : kTaskControls)
        FindControl(this, controlId)->setEnabled(state == TaskControls::Enabled);
}

void MainWindow::customEvent(QEvent* event)
{
    if (event->type() == TransferShownEvent::EventType()) {
        const auto* shown = static_cast<TransferShownEvent*>(event);
        if (m_link->IsOpen())
            m_progress->ShowTransfer(shown->Figures(), shown->PassPermille());
        return;
    }
    if (event->type() != WindowMessageEvent::EventType()) {
        QDialog::customEvent(event);
        return;
    }
    const auto* message = static_cast<WindowMessageEvent*>(event);
    if (!m_link->IsOpen())
        return;
    switch (message->Message()) {
    case UM_TASK_DONE:
        m_progress->EndTask();
        SetTaskControls(TaskControls::Enabled);
        // Disabling the pressed button moved the focus on, often into the
        // status log; the owner continues from the update button.
        m_update->setFocus(Qt::OtherFocusReason);
        break;
    case UM_STATUS_CHANGED:
        OnStatusChanged();
        break;
    case UM_CLOSE_UPDATER:
        OnCloseUpdater(message->WParam());
        break;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_statusLog && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MainWindow::OnStatusChanged()
{
    const ProgressSnapshot snapshot = GetProgressState().Snapshot();
    m_statusText = snapshot.text;
    GetProgressState().LowerHandOverFlag();

    m_progress->ShowCount(snapshot.current, snapshot.total);
    PushFields();
    m_statusLog->moveCursor(QTextCursor::End);
    m_statusLog->ensureCursorVisible();
}

void MainWindow::OnCloseUpdater(quintptr startNewUpdater)
{
    QTimer::singleShot(kCloseUpdaterDelayMs, this, [this, startNewUpdater] {
        if (!m_link->IsOpen())
            return;
        if (startNewUpdater != 0)
            StartNewUpdater();
        done(0);
    });
}

void MainWindow::reject()
{
    if (IsWorkerAlive()) {
        QMessageBox ask(QMessageBox::Question, windowTitle(), NoticeText(Notice::StopAndClose),
                        QMessageBox::Yes | QMessageBox::No, this);
        // Going on loses nothing: it is what a stray Enter does.
        ask.setDefaultButton(QMessageBox::No);
        ask.setEscapeButton(QMessageBox::No);
        KeepTitleWhole(ask);
        if (ask.exec() != QMessageBox::Yes)
            return;
        // The worker sees the window closed at its next question and every
        // transfer fails at once: each file it was writing is abandoned,
        // and what is on the card stays whole.
        m_link->MarkClosed();
        CancelAllTransfers();
    }
    QDialog::reject();
}

void MainWindow::done(int result)
{
    m_link->MarkClosed();
    QDialog::done(result);
}
