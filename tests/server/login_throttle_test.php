<?php

declare(strict_types=1);

// When wrong passwords hold a serial back from an address, case by case: failure times are
// written straight into the table, so no case waits.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\Database;
use Qtr5800\DataDir;
use Qtr5800\Files;
use Qtr5800\LoginThrottle;
use Qtr5800\RequestLog;

$root = sys_get_temp_dir() . '/login-throttle-' . bin2hex(random_bytes(4));
$data = new DataDir($root);
$db = Database::open($data);
$throttle = new LoginThrottle($db, new RequestLog($data, RequestLog::EVENTS));
$now = time();
$cases = [
    // name => [seconds ago of each failure from 127.0.0.1, held back]
    'nine failures' => [range(9, 1), false],
    'ten within a minute' => [range(10, 1), true],
    'ten within nine minutes, the last one nine minutes ago' => [range(1080, 540, 60), true],
    'ten within nine minutes, the last one eleven minutes ago' => [range(1200, 660, 60), false],
    'ten spread over twelve minutes' => [range(720, 72, 72), false],
];
$failures = 0;
foreach ($cases as $name => [$ages, $held]) {
    $db->exec('DELETE FROM failed_logins');
    $insert = $db->prepare("INSERT INTO failed_logins (serial, address, failed_at) VALUES ('S1', '127.0.0.1', ?)");
    foreach ($ages as $age) {
        $insert->execute([$now - $age]);
    }
    if ($throttle->blocks('S1', '127.0.0.1') !== $held) {
        fwrite(STDERR, "FAIL: $name: " . ($held ? 'not held back' : 'held back') . "\n");
        $failures++;
    }
    if ($throttle->blocks('S1', '127.0.0.2') || $throttle->blocks('S2', '127.0.0.1')) {
        fwrite(STDERR, "FAIL: $name: another address or serial is held back\n");
        $failures++;
    }
}
Files::removeTree($root);
exit($failures === 0 ? 0 : 1);
