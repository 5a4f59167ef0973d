<?php

declare(strict_types=1);

use Qtr5800\Catalogue;
use Qtr5800\DeviceSession;
use Qtr5800\PassReports;
use Qtr5800\Response;

// One file of the list that this session's update check sent: "BF" and the file's bytes, which the
// catalogue stores as one answer. With o=OFFSET (the extension "resume"), an offset within the
// file, the answer holds the bytes from there on and says so; any other o= is ignored and the
// whole file is sent. f=-1 ends the pass, with r=CODE (the extension "report") saying how.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$serial = DeviceSession::resume($server->db(...));
$index = $server->request->field('f') ?? '';

if ($serial === null || preg_match('/^-?\d{1,9}$/', $index) !== 1) {
    Response::send('ERR');
} elseif ($index === '-1') {
    // A report counts only on a session that agreed to it; any other r= leaves the pass unknown.
    $pass = DeviceSession::endPass();
    $code = PassReports::code($server->request->field('r'));
    if ($pass !== null && $pass['report'] && $code !== null) {
        (new PassReports($server->db()))->end($pass, $code);
    }
    Response::send('OK');
} else {
    $file = DeviceSession::file((int) $index);
    $path = $file === null ? null : $server->data->path($file[0]);
    clearstatcache();
    // A catalogue published after the check no longer holds the files of its list.
    if ($path === null || !is_file($path) || filesize($path) !== strlen(Catalogue::ANSWER_PREFIX) + $file[1]) {
        Response::send('ERR');
    } else {
        $offset = $server->request->field('o') ?? '';
        if (preg_match('/^\d{1,12}$/', $offset) === 1 && (int) $offset < $file[1]) {
            Response::sendAnswerFrom($server->data, $file[0], Catalogue::ANSWER_PREFIX, (int) $offset);
        } else {
            Response::sendFile($server->data, $file[0], 'application/octet-stream');
        }
    }
}
