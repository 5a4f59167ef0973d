<?php

declare(strict_types=1);

use Qtr5800\DeviceSession;
use Qtr5800\LogStore;
use Qtr5800\Response;
use Qtr5800\SafeName;

// One log file of the device, filed under the folder that the session announced last.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$request = $server->request;
$serial = DeviceSession::resume($server->data);
$upload = $request->file('file');
$name = $request->field('name') ?? $upload?->filename;

if ($serial === null || $request->malformed || $upload === null || $name === null || !SafeName::isComponent($name)) {
    Response::send('ERR');
} else {
    (new LogStore($server->data))->store($serial, DeviceSession::logDir(), $name, $upload);
    Response::send('OK');
}
