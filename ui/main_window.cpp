#include "ui/main_window.h"

#include "card/card_lock.h"
#include "card/card_root.h"
#include "card/credentials_file.h"
#include "net/http_session.h"
#include "services/manual_download.h"
#include "ui/accessible_names.h"
#include "ui/change_registration.h"
#include "ui/control_texts.h"
#include "ui/dialog_units.h"
#include "ui/main_window_link.h"
#include "ui/message_box.h"
#include "ui/progress_line_bar.h"
#include "text/notices.h"
#include "text/message_catalogue.h"
#include "ui/wifi_settings_dialog.h"
#include "update/finish_self_replacement.h"
#include "task/progress_state.h"
#include "update/self_replacement.h"
#include "update/update_check.h"
#include "task/update_task.h"
#include "update/update_worker.h"
#include "task/window_messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace {

constexpr char kProductName[] = "QTR5800";

// Where each control sits, in dialog units, in template order (the tab order).
struct TemplatePlace {
    int controlId;
    int x, y, width, height;
};

constexpr TemplatePlace kTemplate[] = {
    {1, 212, 180, 81, 14},     {1000, 211, 70, 82, 14}, {1001, 7, 18, 195, 143},  {1030, 7, 7, 196, 8},
    {1031, 210, 7, 83, 8},     {1002, 211, 19, 82, 14}, {1032, 212, 36, 81, 8},   {1003, 211, 47, 82, 14},
    {1006, 213, 91, 80, 10},   {1007, 212, 108, 81, 14}, {1008, 7, 180, 196, 14}, {1009, 7, 168, 64, 8},
    {1010, 212, 147, 81, 14},  {1012, 212, 128, 81, 14},
};
constexpr int kTemplateWidth = 300;
constexpr int kTemplateHeight = 201;

constexpr ControlTextEntry kControlTexts[] = {
    {1, 0x02},    {1000, 0x03}, {1030, 0x04}, {1031, 0x05}, {1032, 0x06},
    {1006, 0x07}, {1007, 0x08}, {1010, 0x09}, {1012, 0x0A}, {0, 0},
};

// Controls that a screen reader names by the caption beside them.
constexpr LabelledControl kLabelledControls[] = {
    {1001, 1030}, {1002, 1031}, {1003, 1032}, {1008, 1030},
};

// The controls a running task disables, in the order they are disabled.
constexpr int kTaskControls[] = {1000, 1002, 1003, 1006, 1007, 1, 1010};

constexpr int kCloseUpdaterDelayMs = 200;
// The bar's range while it follows the bytes of a pass.
constexpr int kPassPermille = 1000;

template <typename Control>
Control* AddControl(QWidget* window, int controlId)
{
    auto* control = new Control(window);
    SetControlId(control, controlId);
    return control;
}

// The bar's range is 1 … total. A total of 0 (nothing counted yet) shows an
// empty bar, and a position outside the range is shown at its nearer end.
void ShowProgress(QProgressBar* bar, int current, int total)
{
    if (total < 1) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    // One step from 1 to 1 cannot be drawn as a range; a full bar shows it.
    const int minimum = total > 1 ? 1 : 0;
    bar->setRange(minimum, total);
    bar->setValue(std::clamp(current, minimum, total));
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
    m_exit = AddControl<QPushButton>(this, 1);
    m_update = AddControl<QPushButton>(this, 1000);
    m_statusLog = AddControl<QPlainTextEdit>(this, 1001);
    AddControl<QLabel>(this, 1030);
    AddControl<QLabel>(this, 1031);
    m_serialEdit = AddControl<QLineEdit>(this, 1002);
    AddControl<QLabel>(this, 1032);
    m_passwordEdit = AddControl<QLineEdit>(this, 1003);
    m_newsBox = AddControl<QCheckBox>(this, 1006);
    m_changeRegistration = AddControl<QPushButton>(this, 1007);
    m_progressBar = AddControl<ProgressLineBar>(this, 1008);
    m_progressText = AddControl<QLabel>(this, 1009);
    m_manual = AddControl<QPushButton>(this, 1010);
    m_wifi = AddControl<QPushButton>(this, 1012);

    m_update->setDefault(true);
    m_statusLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As in the dialogs the system was described for, Tab and Shift+Tab
    // leave the multi-line status log and Enter presses the default button.
    m_statusLog->setTabChangesFocus(true);
    m_statusLog->installEventFilter(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_progressBar->setTextVisible(false);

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

// Places the controls as the template does, in pixels of the window's font,
// and widens or heightens the whole arrangement where a caption would not
// fit its place.
void MainWindow::ArrangeControls()
{
    qreal scaleX = 1.0;
    qreal scaleY = 1.0;
    for (const TemplatePlace& place : kTemplate) {
        QWidget* control = FindControl(this, place.controlId);
        const QSize room = DialogUnitsSize(this, place.width, place.height);
        // A button's caption keeps a character's width of air to its frame.
        const int air = qobject_cast<QPushButton*>(control) ? DialogBaseUnits(this).width() : 0;
        const QSize needed = control->sizeHint();
        if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control))
            scaleX = std::max(scaleX, qreal(needed.width() + air) / room.width());
        scaleY = std::max(scaleY, qreal(control->minimumSizeHint().height()) / room.height());
    }
    auto scaled = [&](const QRect& rect) {
        return QRect(qRound(rect.x() * scaleX), qRound(rect.y() * scaleY), qRound(rect.width() * scaleX),
                     qRound(rect.height() * scaleY));
    };
    for (const TemplatePlace& place : kTemplate)
        FindControl(this, place.controlId)
            ->setGeometry(scaled(DialogUnitsRect(this, place.x, place.y, place.width, place.height)));
    setFixedSize(scaled(QRect(QPoint(0, 0), DialogUnitsSize(this, kTemplateWidth, kTemplateHeight))).size());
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
    ArrangeControls();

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
    m_progressLabel = m_progressText->text();
}

void MainWindow::PushFields()
{
    m_statusLog->setPlainText(StatusTextForDisplay(m_statusText));
    m_serialEdit->setText(m_serial);
    m_passwordEdit->setText(m_password);
    m_newsBox->setChecked(m_receiveNews);
    m_progressText->setText(m_progressLabel);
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
    m_barFollowsBytes = false;
    m_progressBar->SetLine(QString());
    EnableTaskControls(false);
    if (StartTaskThread(std::move(body), std::move(task), kind))
        return;
    // Nothing will report the end of a task that never started.
    EnableTaskControls(true);
    if (batch)
        done(0);
}

void MainWindow::EnableTaskControls(bool enable)
{
    for (int controlId : kTaskControls)
        FindControl(this, controlId)->setEnabled(enable);
}

void MainWindow::customEvent(QEvent* event)
{
    if (event->type() == TransferShownEvent::EventType()) {
        const auto* shown = static_cast<TransferShownEvent*>(event);
        if (m_link->IsOpen())
            OnTransferShown(shown->Figures(), shown->PassPermille());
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
        // The bar keeps where the pass ended; the log's last line tells the rest.
        m_progressBar->SetLine(QString());
        EnableTaskControls(true);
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
    m_progressLabel = QStringLiteral("%1/%2").arg(snapshot.current).arg(snapshot.total);
    m_statusText = snapshot.text;
    GetProgressState().LowerHandOverFlag();

    if (!m_barFollowsBytes)
        ShowProgress(m_progressBar, snapshot.current, snapshot.total);
    PushFields();
    m_statusLog->moveCursor(QTextCursor::End);
    m_statusLog->ensureCursorVisible();
}

void MainWindow::OnTransferShown(const TransferFigures& figures, int passPermille)
{
    if (passPermille >= 0) {
        m_barFollowsBytes = true;
        m_progressBar->setRange(0, kPassPermille);
        m_progressBar->setValue(passPermille);
    }
    const QFontMetrics metrics(m_progressBar->font());
    // The style keeps some air at either end of the bar's text.
    const int room = m_progressBar->contentsRect().width() - 2 * metrics.averageCharWidth();
    m_progressBar->SetLine(
        FittedTransferLine(figures, room, [&](const QString& line) { return metrics.horizontalAdvance(line); }));
}

void MainWindow::OnCloseUpdater(quintptr startNewUpdater)
{
    QTimer::singleShot(kCloseUpdaterDelayMs, this, [this, startNewUpdater] {
        if (!m_link->IsOpen())
            return;
        // The outcome of the start is ignored: the window closes either way.
        // The new updater inherits the card's lock, so no other run steps in.
        if (startNewUpdater != 0 && HandOnCardLock())
            QProcess::startDetached(CardFilePath(QLatin1String(kNewUpdaterName)), {QStringLiteral("/e")},
                                    QDir::currentPath());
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
