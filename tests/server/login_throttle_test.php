<?php

declare(strict_types=1);

// When wrong passwords hold a serial back from an address, case by case: each case is a run of
// attempts at chosen times on a clock of the test's own, so no case waits.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\Database;
use Qtr5800\DataDir;
use Qtr5800\Devices;
use Qtr5800\Files;
use Qtr5800\LoginThrottle;
use Qtr5800\RequestLog;

// The cheapest hash: the cases are about counting, not hashing.
putenv('QTR5800_PASSWORD_COST=4');
$root = sys_get_temp_dir() . '/login-throttle-' . bin2hex(random_bytes(4));
$data = new DataDir($root);
$db = Database::open($data);
$devices = new Devices($db);
$devices->add('S1', 'right', Devices::REGISTERED);
$devices->add('S2', 'right', Devices::REGISTERED);
$now = 0;
$throttle = new LoginThrottle($db, new RequestLog($data, RequestLog::EVENTS), static function () use (&$now): int {
    return $now;
});

/** @return list<array{int, string}> $count wrong passwords, $step seconds apart from $from */
function wrong(int $count, int $from = 0, int $step = 1): array
{
    return array_map(static fn(int $n): array => [$from + $n * $step, 'wrong'], range(0, $count - 1));
}

$cases = [
    // name => [attempts of S1 from 127.0.0.1 as [second, password], the right one's second, let in]
    'nine wrong' => [wrong(9), 10, true],
    'ten wrong within a minute' => [wrong(10), 60, false],
    'ten wrong within nine minutes, the right one nine minutes after the last' => [wrong(10, 0, 60), 1080, false],
    'ten wrong within nine minutes, the right one eleven minutes after the last' => [wrong(10, 0, 60), 1200, true],
    'ten wrong spread over eleven minutes' => [wrong(10, 0, 72), 660, true],
    'attempts held back do not prolong the hold' => [[...wrong(10), ...wrong(9, 60, 60)], 610, true],
    'a right password takes its own count back' => [[...wrong(9), [20, 'right'], [21, 'right']], 30, true],
    'but not the wrong ones' => [[...wrong(9), [20, 'right'], [21, 'wrong']], 30, false],
];
$failures = 0;
foreach ($cases as $name => [$attempts, $rightAt, $letIn]) {
    $db->exec('DELETE FROM login_attempts');
    $base = $now = 10000 * (array_search($name, array_keys($cases), true) + 1);
    foreach ($attempts as [$second, $password]) {
        $now = $base + $second;
        $throttle->authenticate($devices, 'S1', $password, '127.0.0.1');
    }
    $now = $base + $rightAt;
    $state = $throttle->authenticate($devices, 'S1', 'right', '127.0.0.1');
    if (($state === Devices::REGISTERED) !== $letIn) {
        fwrite(STDERR, "FAIL: $name: the right password was " . ($letIn ? 'held back' : 'let in') . "\n");
        $failures++;
    }
    if ($throttle->authenticate($devices, 'S1', 'right', '127.0.0.2') === null
        || $throttle->authenticate($devices, 'S2', 'right', '127.0.0.1') === null) {
        fwrite(STDERR, "FAIL: $name: another address or serial is held back\n");
        $failures++;
    }
}
Files::removeTree($root);
exit($failures === 0 ? 0 : 1);
