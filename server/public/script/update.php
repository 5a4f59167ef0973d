<?php

declare(strict_types=1);

use Qtr5800\Catalogue;
use Qtr5800\Devices;
use Qtr5800\DeviceSession;
use Qtr5800\Features;
use Qtr5800\LoginThrottle;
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
// Each platform is offered its own updater only; a check that names none comes from a Windows one.
$updaterKind = Publications::updaterKind($_SERVER['HTTP_X_QTR5800_PLATFORM'] ?? null);
$updater = $updaterKind === null ? null : (new Publications($server->db(), $server->data))->find($updaterKind);
$catalogue = new Catalogue($server->db(), $server->data);
// The catalogue extension is offered only while a signed document describes the list.
$signed = $catalogue->signedDocument();
$offered = $signed === null ? [] : [Features::CATALOGUE];
$agreed = Features::agreed($offered);

Features::answer($offered);
if ($state === null) {
    DeviceSession::unbind();
    Response::send('I0');
    return;
}
$devices->noteCheck($serial);
if ($updater !== null && $clientVersion < $updater['version']) {
    DeviceSession::bind($serial, null);
    Response::send('Client Update: ' . $server->downloadUrl($updaterKind, $updater['name']));
} elseif ($state === Devices::UNREGISTERED) {
    DeviceSession::bind($serial, null);
    Response::send('U0');
} elseif ($state === Devices::PENDING) {
    DeviceSession::bind($serial, null);
    Response::send('P0');
} else {
    $entries = $catalogue->entries();
    $agreed = Features::agreed($offered);
    DeviceSession::bind($serial, array_map(static fn(array $entry): array => [$entry['stored'], $entry['size']], $entries),
        in_array(Features::CATALOGUE, $agreed, true)
            ? ['document' => $signed['stored'], 'signature' => $signed['signature']] : null, $agreed);
    Response::send(Catalogue::listAnswer($entries), 'application/octet-stream');
}
