<?php

declare(strict_types=1);

use Qtr5800\Devices;
use Qtr5800\LoginThrottle;
use Qtr5800\Publications;
use Qtr5800\RequestLog;
use Qtr5800\Response;

// Where the user manual can be fetched, for any device that proves its credentials.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$request = $server->request;
$serial = $request->field('serial') ?? '';
$valid = (new LoginThrottle($server->db(), new RequestLog($server->data, RequestLog::EVENTS)))
    ->authenticate(new Devices($server->db()), $serial, $request->field('pwd') ?? '', $request->address) !== null;
$manual = $valid ? (new Publications($server->db(), $server->data))->find(Publications::MANUAL) : null;

if (!$valid) {
    Response::send('ERR');
} elseif ($manual === null) {
    Response::send('No manual');
} else {
    Response::send('PDF AT: ' . $server->downloadUrl(Publications::MANUAL, $manual['name']));
}
