<?php

declare(strict_types=1);

use Qtr5800\Catalogue;
use Qtr5800\Devices;
use Qtr5800\DeviceOffer;
use Qtr5800\DeviceSession;
use Qtr5800\Features;
use Qtr5800\LoginThrottle;
use Qtr5800\PassReports;
use Qtr5800\Publications;
use Qtr5800\RequestLog;
use Qtr5800\Response;

// The update check: credentials in, one answer whose first byte decides the device's next step.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$request = $server->request;
$serial = $request->field('serial') ?? '';
$clientVersion = $request->field('clientversion') ?? '';
// An updater that does not state its version is treated as the oldest one.
$clientVersion = ctype_digit($clientVersion) ? (int) $clientVersion : 0;

DeviceSession::begin($server->db());
$devices = new Devices($server->db());
$state = (new LoginThrottle($server->db(), new RequestLog($server->data, RequestLog::EVENTS)))
    ->authenticate($devices, $serial, $request->field('pwd') ?? '', $request->address);
if ($state === null) {
    // The catalogue extension is offered only while a signed document describes the list.
    Features::answer((new Catalogue($server->db(), $server->data))->signedDocument() === null ? [] : [Features::CATALOGUE]);
    DeviceSession::unbind();
    Response::send('I0');
    return;
}
$devices->noteCheck($serial);
// The device gets the staged publication's list and updater when it is in their rollout.
$offer = new DeviceOffer($server->db(), $server->data, $serial);
$list = $offer->fileList();
$offered = $list['document'] === null ? [] : [Features::CATALOGUE];
Features::answer($offered);
// Each platform is offered its own updater only; a check that names none comes from a Windows one.
$updaterKind = Publications::updaterKind($_SERVER['HTTP_X_QTR5800_PLATFORM'] ?? null);
$updater = $updaterKind === null ? null : $offer->updater($updaterKind);

if ($updater !== null && $clientVersion < $updater['file']['version']) {
    $offer->noteOffer($updater['release']);
    DeviceSession::bind($serial, null);
    Response::send('Client Update: '
        . $server->downloadUrl($updaterKind, $updater['file']['name'], staged: $updater['staged']));
} elseif ($state === Devices::UNREGISTERED) {
    DeviceSession::bind($serial, null);
    Response::send('U0');
} elseif ($state === Devices::PENDING) {
    DeviceSession::bind($serial, null);
    Response::send('P0');
} else {
    $offer->noteOffer($list['release']);
    $running = $updaterKind === null ? null : $offer->runningUpdater($updaterKind, $clientVersion);
    $agreed = Features::agreed($offered);
    $pass = ['id' => (new PassReports($server->db()))->begin($serial, $list['release'], $running), 'serial' => $serial,
        'releases' => array_values(array_filter([$list['release'], $running], static fn(?int $id): bool => $id !== null)),
        'report' => in_array(Features::REPORT, $agreed, true)];
    DeviceSession::bind($serial, array_map(static fn(array $entry): array => [$entry['stored'], $entry['size']], $list['entries']),
        in_array(Features::CATALOGUE, $agreed, true)
            ? ['document' => $list['document']['stored'], 'signature' => $list['document']['signature']] : null,
        $agreed, $pass);
    Response::send(Catalogue::listAnswer($list['entries']), 'application/octet-stream');
}
