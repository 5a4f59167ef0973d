<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * Wrong passwords counted per serial and address: once LIMIT fell within WINDOW seconds, that
 * address's checks for that serial are refused unchecked for WINDOW seconds after the last of
 * them. Per address, so that knowing a serial does not lock its owner out everywhere.
 */
final class LoginThrottle
{
    public const LIMIT = 10;
    public const WINDOW = 600;

    /** $events is the operator's log of held-back checks. */
    public function __construct(private readonly PDO $db, private readonly RequestLog $events)
    {
    }

    public function blocks(string $serial, string $address): bool
    {
        $now = time();
        $query = $this->db->prepare('SELECT failed_at FROM failed_logins WHERE serial = ? AND address = ?
            AND failed_at > ? ORDER BY failed_at');
        $query->execute([$serial, $address, $now - 2 * self::WINDOW]);
        $times = array_map('intval', $query->fetchAll(PDO::FETCH_COLUMN));
        for ($last = count($times) - 1; $last >= self::LIMIT - 1 && $times[$last] > $now - self::WINDOW; $last--) {
            if ($times[$last] - $times[$last - self::LIMIT + 1] < self::WINDOW) {
                $this->events->append(['time' => gmdate('Y-m-d\TH:i:s\Z'), 'event' => 'held back',
                    'serial' => $serial, 'address' => $address,
                    'reason' => self::LIMIT . ' wrong passwords within ' . self::WINDOW . ' seconds']);
                return true;
            }
        }
        return false;
    }

    /**
     * The device's state when serial and password match and the address is not held back, else
     * null: what a check and the manual request ask.
     */
    public function authenticate(Devices $devices, string $serial, string $password, string $address): ?string
    {
        if ($serial === '' || $this->blocks($serial, $address)) {
            return null;
        }
        $state = $devices->authenticate($serial, $password);
        if ($state === null) {
            $this->noteFailure($serial, $address);
        }
        return $state;
    }

    public function noteFailure(string $serial, string $address): void
    {
        $now = time();
        $this->db->prepare('DELETE FROM failed_logins WHERE failed_at <= ?')->execute([$now - 2 * self::WINDOW]);
        $this->db->prepare('INSERT INTO failed_logins (serial, address, failed_at) VALUES (?, ?, ?)')
            ->execute([$serial, $address, $now]);
    }
}
