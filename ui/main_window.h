#pragma once

#include "task/task_thread.h"

#include <QDialog>
#include <QString>
#include <memory>

class MainWindowLink;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class ProgressView;
class QPushButton;
class TaskWindow;

// How the window starts, from the command line.
struct StartOptions {
    // Finish the self-replacement that started this program.
    bool cleanupAtStart = false;
    // Start the update as soon as the window opens.
    bool autoStart = false;
    // The update carries the batch field and the window closes when it ends.
    bool batch = false;
    // False when the program runs from its installation: it then neither
    // finishes nor starts a self-replacement.
    bool mayReplaceItself = true;
};

// The main window's title in the interface language.
QString MainWindowTitle();

// The program's main window: the credentials, the status log and progress
// of the running task, and the buttons that start tasks and commands.
class MainWindow : public QDialog {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void SetStartOptions(const StartOptions& options) { m_options = options; }

    // Fills a task from the fields, disables the inputs and task buttons and
    // runs body on a worker thread.
    void StartTask(TaskBody body, TaskKind kind);

    // The window as tasks and commands see it.
    TaskWindow& Link();

    // True while a task's worker still holds the window.
    bool IsWorkerAlive() const;

    void done(int result) override;
    // Escape, Alt+F4 and the close button: while a task runs the owner is
    // asked first, and a yes stops the task as Ctrl+C does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Enter in the status log presses the default button.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    // Data exchange: pull copies the controls into the members, push the
    // members into the controls.
    void PullFields();
    void PushFields();

    // What a running task does to the inputs and task buttons.
    enum class TaskControls { Enabled, Disabled };

    void CreateControls();
    void OpenWindow();
    void SetTaskControls(TaskControls state);
    void OnStatusChanged();
    void OnCloseUpdater(quintptr startNewUpdater);

    std::shared_ptr<MainWindowLink> m_link;
    StartOptions m_options;
    bool m_opened = false;

    QString m_statusText;
    QString m_serial;
    QString m_password;
    bool m_receiveNews = false;
    QString m_updaterPath;

    QPushButton* m_exit = nullptr;
    QPushButton* m_update = nullptr;
    QPlainTextEdit* m_statusLog = nullptr;
    QLineEdit* m_serialEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_newsBox = nullptr;
    QPushButton* m_changeRegistration = nullptr;
    QPushButton* m_manual = nullptr;
    QPushButton* m_wifi = nullptr;
    std::unique_ptr<ProgressView> m_progress;
};
