<?php

declare(strict_types=1);

use Qtr5800\DeviceSession;
use Qtr5800\Response;

// The maker's signed description of the list that this session's update check sent, when the check
// agreed to the catalogue extension: what=document gives the document's bytes, what=signature its
// minisign signature.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$serial = DeviceSession::resume($server->db(...));
$what = $server->request->field('what') ?? '';
$stored = $serial === null || ($what !== 'document' && $what !== 'signature') ? null : DeviceSession::signed($what);

clearstatcache();
// A catalogue published after the check no longer holds the document of its list.
if ($stored === null || !is_file($server->data->path($stored))) {
    Response::send('ERR');
} else {
    Response::sendFile($server->data, $stored, 'text/plain; charset=utf-8');
}
