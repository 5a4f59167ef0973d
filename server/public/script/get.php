<?php

declare(strict_types=1);

use Qtr5800\Catalogue;
use Qtr5800\DeviceSession;
use Qtr5800\Features;
use Qtr5800\PassReports;
use Qtr5800\Response;

// One file of the list that this session's update check sent: "BF" and the file's bytes, which the
// catalogue stores as one answer. With o=OFFSET (the extension "resume"), an offset within the
// file, the answer holds the bytes from there on and says so; any other o= is ignored and the
// whole file is sent. With o=OFFSET&n=LENGTH on a session that agreed to "delta", the answer holds
// those LENGTH bytes (a stretch) and says so, and a stretch that is none within the file is
// refused; elsewhere n= is ignored, as it always was. f=-1 ends the pass, with r=CODE (the
// extension "report") saying how.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$serial = DeviceSession::resume($server->db(...));
$index = $server->request->field('f') ?? '';
$offset = $server->request->field('o') ?? '';
$length = $server->request->field('n');
$number = '/^\d{1,12}$/';
// A catalogue published after the check no longer holds the files of its list.
$file = $serial === null || $index === '-1' ? null : DeviceSession::listedFile($server->data, $index);

if ($serial !== null && $index === '-1') {
    // A report counts only on a session that agreed to it; any other r= leaves the pass unknown.
    $pass = DeviceSession::endPass();
    $code = PassReports::code($server->request->field('r'));
    if ($pass !== null && $pass['report'] && $code !== null) {
        (new PassReports($server->db()))->end($pass, $code);
    }
    Response::send('OK');
} elseif ($file === null) {
    Response::send('ERR');
} elseif ($length !== null && DeviceSession::agreed(Features::DELTA)) {
    if (preg_match($number, $offset) !== 1 || preg_match($number, $length) !== 1 || (int) $length < 1
        || (int) $offset + (int) $length > $file[1]) {
        Response::send('ERR');
    } else {
        Response::sendAnswerFrom($server->data, $file[0], Catalogue::ANSWER_PREFIX, (int) $offset, (int) $length);
    }
} elseif (preg_match($number, $offset) === 1 && (int) $offset < $file[1]) {
    Response::sendAnswerFrom($server->data, $file[0], Catalogue::ANSWER_PREFIX, (int) $offset);
} else {
    Response::sendFile($server->data, $file[0], 'application/octet-stream');
}
