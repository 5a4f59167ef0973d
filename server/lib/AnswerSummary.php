<?php

declare(strict_types=1);

namespace Qtr5800;

/** The operator's view of recent traffic: per hour, the checks, the failures and the bytes served. */
final class AnswerSummary
{
    private const CHECK_PATH = '/script/update.php';

    private function __construct()
    {
    }

    /**
     * Hours ("YYYY-MM-DDTHH", UTC) of the last $hours hours that saw answers, oldest first.
     *
     * @return list<array{hour: string, checks: int, failures: int, bytes: int}>
     */
    public static function recent(RequestLog $answers, int $hours, ?int $now = null): array
    {
        $since = gmdate('Y-m-d\TH', ($now ?? time()) - ($hours - 1) * 3600);
        $rows = [];
        foreach ($answers->files() as $file) {
            $input = fopen($file, 'rb');
            while ($input !== false && ($line = fgets($input)) !== false) {
                $answer = json_decode($line, true);
                $hour = is_array($answer) ? substr((string) ($answer['time'] ?? ''), 0, 13) : '';
                if ($hour === '' || strcmp($hour, $since) < 0) {
                    continue;
                }
                $rows[$hour] ??= ['hour' => $hour, 'checks' => 0, 'failures' => 0, 'bytes' => 0];
                $rows[$hour]['checks'] += ($answer['path'] ?? '') === self::CHECK_PATH ? 1 : 0;
                $rows[$hour]['failures'] += ($answer['refused'] ?? false) ? 1 : 0;
                $rows[$hour]['bytes'] += (int) ($answer['bytes'] ?? 0);
            }
            if ($input !== false) {
                fclose($input);
            }
        }
        ksort($rows, SORT_STRING);
        return array_values($rows);
    }
}
