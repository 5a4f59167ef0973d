/*
 * Builds a titled dialog whose vertical layout holds one label; the dialog owns both.
 */
#include "ui/r880zezu_dlg.h"

#include <QLabel>
#include <QVBoxLayout>

CR880ZeZuDlg::CR880ZeZuDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("QTR5800 software update (v306)"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("QTR5800 software update"), this));
}
