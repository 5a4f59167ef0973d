/*
 * Publishes a small catalogue on a reference server, starts the update by a click in a real main
 * window and grabs the window twice, during the transfer and after it. The server must be running
 * before the relay takes its port, and the base URL must point to the relay before the click. The
 * modal script lives for the whole function, so a box raised by the run cannot hold it up.
 */
#include "progress_pictures.h"

#include "card_program.h"
#include "modal_script.h"
#include "reference_server.h"
#include "temp_card.h"
#include "throttled_relay.h"
#include "window_checks.h"

#include "net/server_config.h"
#include "ui/control_texts.h"
#include "ui/main_window.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000;

} // namespace

bool WriteProgressPictures(const QString& folder, const QString& language)
{
    TempCard card;
    ModalScript modals;
    ReferenceServer server;
    if (!server.Start() || !server.Admin({"device-add", "QTR000001", "secret"}))
        return false;
    const std::vector<CatalogueFile> software = {
        {QStringLiteral("readme.txt"), "read me\r\n", false, {}},
        {QStringLiteral("data/maps/eu/codes.dat"), QByteArray(3 * 1024 * 1024, 'C'), false, {}},
        {QStringLiteral("sys/firmware.bin"), QByteArray(64 * 1024 * 1024, 'F'), true, "2"}};
    if (!PublishCatalogue(server, software) || !card.Write("pass.ini", "serial=QTR000001\r\npass=secret\r\n"))
        return false;
    ThrottledRelay slowLine(server.Port(), 12 * 1024 * 1024);
    SetServerBaseUrl(slowLine.BaseUrl());

    MainWindow window;
    window.show();
    QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(&window, 1000)), Qt::LeftButton);
    auto* bar = qobject_cast<QProgressBar*>(FindControl(&window, 1008));
    // Well into the firmware, with its rate and time left shown.
    const bool underWay = QTest::qWaitFor([&] {
        // The text names the file in progress with a backslash, so the published sys/firmware.bin
        // matches and the two earlier files do not.
        return bar->text().startsWith(QStringLiteral("sys\\")) && bar->value() > 300;
    }, kWaitMs);
    const QDir pictures(folder);
    if (!underWay
        || !window.grab().save(pictures.filePath(QStringLiteral("main-window-progress-%1.png").arg(language))))
        return false;
    // The run counts as ended once no task control is disabled any more.
    if (!QTest::qWaitFor([&] { return DisabledTaskControls(window).empty(); }, kWaitMs))
        return false;
    return window.grab().save(pictures.filePath(QStringLiteral("main-window-done-%1.png").arg(language)));
}
