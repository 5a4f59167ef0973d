<?php

declare(strict_types=1);

use Qtr5800\DeviceSession;
use Qtr5800\Response;
use Qtr5800\SafeName;

// Names the folder, below the device's log folder, that the session's next uploads belong to.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$dir = $server->request->field('dir');

if (DeviceSession::resume($server->db(...)) === null) {
    Response::send('ERR');
} elseif ($dir === null || !SafeName::isRelativePath($dir)) {
    // The device deletes what it has sent whatever we answer, so its files still go to its log root.
    DeviceSession::setLogDir('');
    Response::send('ERR');
} else {
    DeviceSession::setLogDir($dir);
    Response::send('OK');
}
