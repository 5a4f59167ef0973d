#include "ui/main_window.h"
#include "ui/message_box.h"
#include "text/ui_language.h"

#include "gui_probes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class MessageBoxTitle : public ::testing::TestWithParam<quint16> {
protected:
    void TearDown() override { SetUiLanguageIdForTesting(0x0409); }
};

// A box with a short text is still wide enough for the window's title.
TEST_P(MessageBoxTitle, IsShownWhole)
{
    SetUiLanguageIdForTesting(GetParam());
    QWidget owner;
    owner.setWindowTitle(MainWindowTitle());
    int width = 0;
    int titleWidth = 0;
    WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
        width = box->width();
        titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box->windowTitle());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    ShowCatalogueMessageBox(&owner, QStringLiteral("OK"), MessageBoxButtons::Ok, MessageBoxIcon::None);
    ASSERT_GT(titleWidth, 0);
    // The frame's own buttons take room beside the title.
    EXPECT_GT(width, titleWidth + 4 * QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).height());
}

INSTANTIATE_TEST_SUITE_P(Languages, MessageBoxTitle, ::testing::Values(0x0409, 0x0411));

} // namespace
