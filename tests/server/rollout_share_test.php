<?php

declare(strict_types=1);

// The share of a staged publication: about the share of 1000 serials is in, every device in at a
// share is in at any larger one, another key picks other devices, and the percentages that the
// operators type, case by case.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\RolloutShare;

$failures = 0;
$fail = static function (string $what) use (&$failures): void {
    fwrite(STDERR, "FAIL: $what\n");
    $failures++;
};

$key = bin2hex(random_bytes(32));
$serials = array_map(static fn(int $n): string => sprintf('QTR%06d', $n), range(1, 1000));
$inAt = [];
foreach ([100, 1000, 5000, 9000] as $share) {
    $inAt[$share] = array_values(array_filter($serials,
        static fn(string $serial): bool => RolloutShare::includes($key, $serial, $share)));
    // Within five standard deviations of what chance gives 1000 serials at that share (16 at 1 %,
    // 79 at 50 %), for any key: a fixed margin of 30 is under two of them at 50 % and failed about
    // one run in twenty.
    $expected = count($serials) * $share / RolloutShare::WHOLE;
    $deviation = sqrt($expected * (1 - $share / RolloutShare::WHOLE));
    if (abs(count($inAt[$share]) - $expected) > 5 * $deviation) {
        $fail(count($inAt[$share]) . " of 1000 serials in at $share hundredths of a percent");
    }
}
foreach ([[100, 1000], [1000, 5000], [5000, 9000]] as [$narrow, $wide]) {
    if (array_diff($inAt[$narrow], $inAt[$wide]) !== []) {
        $fail("devices in at $narrow are out at $wide: " . implode(' ', array_diff($inAt[$narrow], $inAt[$wide])));
    }
}
if (count(array_filter($serials, static fn(string $s): bool => RolloutShare::includes($key, $s, RolloutShare::WHOLE))) !== 1000
    || array_filter($serials, static fn(string $s): bool => RolloutShare::includes($key, $s, 0)) !== []) {
    $fail('the whole fleet or nobody');
}
$otherKey = bin2hex(random_bytes(32));
$other = array_filter($serials, static fn(string $serial): bool => RolloutShare::includes($otherKey, $serial, 1000));
if (count(array_intersect($other, $inAt[1000])) > 40) {
    $fail('another key picks much the same devices: ' . count(array_intersect($other, $inAt[1000])) . ' of 100');
}

$percents = ['0' => 0, '10' => 1000, '0.5' => 50, '12.25' => 1225, '100' => 10000, '100.00' => 10000, '007' => 700,
    '100.01' => null, '101' => null, '-1' => null, '1.234' => null, '.5' => null, '5.' => null, '' => null,
    'ten' => null, '10 ' => null, '1e2' => null];
foreach ($percents as $text => $share) {
    if (RolloutShare::parsePercent((string) $text) !== $share) {
        $fail("'$text' reads as " . var_export(RolloutShare::parsePercent((string) $text), true));
    }
}
foreach ([0 => '0', 50 => '0.5', 1225 => '12.25', 1000 => '10', 10000 => '100'] as $share => $text) {
    if (RolloutShare::percent($share) !== $text) {
        $fail("$share shows as " . RolloutShare::percent($share));
    }
}

if ($failures > 0) {
    exit(1);
}
echo "rollout share: 1000 serials, 4 shares, " . count($percents) . " percentages\n";
