<?php

declare(strict_types=1);

use Qtr5800\BlockIndex;
use Qtr5800\DeviceSession;
use Qtr5800\Features;
use Qtr5800\Response;

// The block index of one file of the list that this session's update check sent, when the check
// agreed to "delta": "BI" and the index, as publishing stored it; an empty answer for a file that
// has none (one under BlockIndex::MIN_SIZE, or published before indexes were made) and on a session
// that did not agree to "delta". Sessions and indexes are refused as get.php refuses them.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$serial = DeviceSession::resume($server->db(...));
// A catalogue published after the check no longer holds the files of its list, nor their indexes.
$file = $serial === null ? null : DeviceSession::listedFile($server->data, $server->request->field('f') ?? '');
$index = $file === null ? null : BlockIndex::storedName($file[0]);

clearstatcache();
if ($file === null) {
    Response::send('ERR');
} elseif (!DeviceSession::agreed(Features::DELTA) || BlockIndex::blockSize($file[1]) === null
    || !is_file($server->data->path($index))) {
    Response::send('', 'application/octet-stream');
} else {
    Response::sendFile($server->data, $index, 'application/octet-stream');
}
