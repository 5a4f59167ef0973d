<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * Wrong passwords counted per serial and address: once LIMIT of them fell within WINDOW seconds of
 * the first, that address's checks for that serial are refused unchecked until WINDOW seconds after
 * the last. Per address, so that knowing a serial does not lock its owner out everywhere.
 *
 * Every attempt is counted in one statement before its password is checked, so however many
 * arrive at once, no more than LIMIT reach the check; a right password then takes its count back.
 */
final class LoginThrottle
{
    public const LIMIT = 10;
    public const WINDOW = 600;

    /** @var \Closure(): int */
    private readonly \Closure $clock;

    /**
     * $events is the operator's log of held-back checks; $clock gives the time in seconds (the
     * system's unless given); $scope keeps the counts of one kind of login (the operators') apart
     * from the devices'.
     */
    public function __construct(private readonly PDO $db, private readonly RequestLog $events, ?\Closure $clock = null,
        private readonly string $scope = '')
    {
        $this->clock = $clock ?? time(...);
    }

    /**
     * What $check answers when name and password match and the address is not held back, else
     * null: what a check, the manual request and the operators' login ask.
     */
    public function authenticate(PasswordCheck $check, string $name, string $password, string $address): ?string
    {
        if ($name === '') {
            return null;
        }
        $counted = $this->scope . $name;
        if (!$this->admit($counted, $address)) {
            $this->events->append(['time' => gmdate('Y-m-d\TH:i:s\Z', ($this->clock)()), 'event' => 'held back',
                'serial' => $counted, 'address' => $address,
                'reason' => self::LIMIT . ' wrong passwords within ' . self::WINDOW . ' seconds']);
            return null;
        }
        $state = $check->authenticate($name, $password);
        if ($state === null) {
            $this->forgetExpired();
        } else {
            $this->db->prepare('UPDATE login_attempts SET attempts = attempts - 1
                WHERE serial = ? AND address = ? AND attempts > 0')->execute([$counted, $address]);
        }
        return $state;
    }

    /**
     * Counts the attempt; true when it may go on to the password check. A run of attempts that
     * has not reached LIMIT ends WINDOW seconds after its first, a full one WINDOW seconds after
     * its last checked attempt; attempts held back do not prolong it.
     */
    private function admit(string $serial, string $address): bool
    {
        $now = ($this->clock)();
        $expired = sprintf('CASE WHEN login_attempts.attempts < %d THEN login_attempts.first_at
            ELSE login_attempts.last_at END <= excluded.first_at - %d', self::LIMIT, self::WINDOW);
        $query = $this->db->prepare("INSERT INTO login_attempts (serial, address, attempts, first_at, last_at)
            VALUES (?, ?, 1, ?, ?)
            ON CONFLICT (serial, address) DO UPDATE SET
                attempts = CASE WHEN $expired THEN 1 ELSE login_attempts.attempts + 1 END,
                first_at = CASE WHEN $expired THEN excluded.first_at ELSE login_attempts.first_at END,
                last_at = CASE WHEN $expired OR login_attempts.attempts < " . self::LIMIT . "
                    THEN excluded.last_at ELSE login_attempts.last_at END
            RETURNING attempts");
        $query->execute([$serial, $address, $now, $now]);
        return (int) $query->fetchColumn() <= self::LIMIT;
    }

    /** Removes the counts that no longer hold anything back, so the table stays small. */
    private function forgetExpired(): void
    {
        $this->db->prepare('DELETE FROM login_attempts WHERE last_at <= ?')
            ->execute([($this->clock)() - self::WINDOW]);
    }
}
