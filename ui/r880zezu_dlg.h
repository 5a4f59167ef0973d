#pragma once

#include <QDialog>

// The program's main window.
class CR880ZeZuDlg : public QDialog {
    Q_OBJECT
public:
    explicit CR880ZeZuDlg(QWidget* parent = nullptr);
};
