<?php

declare(strict_types=1);

use Qtr5800\DeviceSession;
use Qtr5800\LogStore;
use Qtr5800\Response;
use Qtr5800\SafeName;

// One log file of the device, filed under the folder that the session announced last.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$request = $server->request;
$serial = DeviceSession::resume($server->db(...));
$upload = $request->file('file');
$name = $request->field('name') ?? $upload?->filename;

// Devices delete a log once it is answered with a success status, so every answer that does not
// follow a stored file carries an error status; a file that cannot be stored throws, which the
// error handler of every script answers with a 500.
if ($serial === null) {
    Response::send('ERR', status: 403);
} elseif ($request->malformed || $upload === null || $name === null || !SafeName::isComponent($name)) {
    Response::send('ERR', status: 400);
} else {
    (new LogStore($server->data))->store($serial, DeviceSession::logDir(), $name, $upload);
    Response::send('OK');
}
