<?php

declare(strict_types=1);

// The request log moves aside past its size limit, keeps a few older files, and loses no line.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\DataDir;
use Qtr5800\Files;
use Qtr5800\RequestLog;

$root = sys_get_temp_dir() . '/request-log-' . bin2hex(random_bytes(4));
putenv('QTR5800_REQUEST_LOG_BYTES=1000');
$log = new RequestLog(new DataDir($root));
for ($n = 0; $n < 100; $n++) {
    $log->append(['n' => $n, 'pad' => str_repeat('x', 80)]);
}
$problems = [];
$files = ["$root/requests.log.5", "$root/requests.log.4", "$root/requests.log.3", "$root/requests.log.2",
    "$root/requests.log.1", "$root/requests.log"];
if (file_exists("$root/requests.log.6")) {
    $problems[] = 'more than five older files kept';
}
$seen = [];
foreach ($files as $file) {
    if (!is_file($file) || filesize($file) > 1000) {
        $problems[] = basename($file) . ' is missing or over the limit';
        continue;
    }
    foreach (file($file) as $line) {
        $seen[] = json_decode($line, true)['n'];
    }
}
if ($seen !== range(100 - count($seen), 99)) {
    $problems[] = 'lines out of order or lost: ' . implode(',', $seen);
}
Files::removeTree($root);
foreach ($problems as $problem) {
    fwrite(STDERR, "FAIL: $problem\n");
}
exit($problems === [] ? 0 : 1);
