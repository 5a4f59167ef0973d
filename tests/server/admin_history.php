<?php

declare(strict_types=1);

// Three days of passes in the data folder DIR, for the chart of the page's picture: every hour a
// few passes of the fleet, most complete, some failed, stopped or never reported.
//   admin_history.php DIR
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\Database;
use Qtr5800\DataDir;
use Qtr5800\PassReports;

$data = new DataDir($argv[1]);
$db = Database::open($data);
mt_srand(5800);
$now = time();
for ($hoursAgo = 71; $hoursAgo >= 1; $hoursAgo--) {
    $hour = $now - $hoursAgo * 3600;
    // Busier in the working day, in the fleet's time zone (UTC+9).
    $busy = (int) gmdate('G', $hour + 9 * 3600) >= 8 && (int) gmdate('G', $hour + 9 * 3600) < 19;
    $passes = new PassReports($db, static fn(): int => $hour);
    for ($n = mt_rand(0, 2) + ($busy ? mt_rand(4, 9) : 0); $n > 0; $n--) {
        $pass = ['id' => $passes->begin(sprintf('QTR%06d', mt_rand(1, 12)), null, null), 'serial' => '', 'releases' => []];
        $roll = mt_rand(1, 100);
        if ($roll > 8) {
            $passes->end($pass, match (true) { $roll <= 12 => 6, $roll <= 14 => 130, $roll <= 16 => 5, default => 0 });
        }
    }
}
