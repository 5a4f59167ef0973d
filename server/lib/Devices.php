<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/** Devices, their password hashes and their registration state. */
final class Devices
{
    public const REGISTERED = 'registered';
    public const UNREGISTERED = 'unregistered';
    public const PENDING = 'pending';
    /** bcrypt's cost (log2 of its rounds) unless QTR5800_PASSWORD_COST names another from 4 to 31. */
    public const DEFAULT_PASSWORD_COST = 10;

    public function __construct(private readonly PDO $db)
    {
    }

    /** Adds a device, or replaces the password and state of a known one. */
    public function add(string $serial, string $password, string $state): void
    {
        if (!SafeName::isComponent($serial) || strlen($serial) > 64) {
            throw new \InvalidArgumentException('a serial number is 1 to 64 bytes of printable text without "/" or "\\"');
        }
        if ($password === '') {
            throw new \InvalidArgumentException('the password must not be empty');
        }
        $hash = self::hash($password);
        $this->db->beginTransaction();
        $this->db->prepare('DELETE FROM devices WHERE serial = ?')->execute([$serial]);
        $this->db->prepare('INSERT INTO devices (serial, password_hash, state) VALUES (?, ?, ?)')
            ->execute([$serial, $hash, $state]);
        $this->db->commit();
    }

    /** The device's state when serial and password match, else null. */
    public function authenticate(string $serial, string $password): ?string
    {
        $query = $this->db->prepare('SELECT password_hash, state FROM devices WHERE serial = ?');
        $query->execute([$serial]);
        $row = $query->fetch();
        if ($row === false) {
            // Spend the time of a check at the same cost, so timing does not reveal which serials exist.
            self::hash($password);
            return null;
        }
        if (!password_verify($password, $row['password_hash'])) {
            return null;
        }
        // A hash of another cost takes the operator's cost at the device's next check.
        if (password_needs_rehash($row['password_hash'], PASSWORD_BCRYPT, ['cost' => self::cost()])) {
            $this->db->prepare('UPDATE devices SET password_hash = ? WHERE serial = ?')
                ->execute([self::hash($password), $serial]);
        }
        return $row['state'];
    }

    /** Replaces a known device's password; false when the serial is unknown. */
    public function setPassword(string $serial, string $password): bool
    {
        if ($password === '') {
            throw new \InvalidArgumentException('the password must not be empty');
        }
        $query = $this->db->prepare('UPDATE devices SET password_hash = ? WHERE serial = ?');
        $query->execute([self::hash($password), $serial]);
        return $query->rowCount() > 0;
    }

    /** Removes a device with its last check; false when the serial is unknown. */
    public function remove(string $serial): bool
    {
        $this->db->beginTransaction();
        $this->db->prepare('DELETE FROM last_checks WHERE serial = ?')->execute([$serial]);
        $query = $this->db->prepare('DELETE FROM devices WHERE serial = ?');
        $query->execute([$serial]);
        $this->db->commit();
        return $query->rowCount() > 0;
    }

    /** Notes the time of a check whose credentials passed. */
    public function noteCheck(string $serial): void
    {
        $now = gmdate('Y-m-d\TH:i:s\Z');
        $this->db->beginTransaction();
        $this->db->prepare('DELETE FROM last_checks WHERE serial = ?')->execute([$serial]);
        $this->db->prepare('INSERT INTO last_checks (serial, checked_at) VALUES (?, ?)')->execute([$serial, $now]);
        $this->db->commit();
    }

    /** @return list<array{serial: string, state: string, checked_at: ?string}> by serial */
    public function all(): array
    {
        return $this->db->query('SELECT d.serial, d.state, c.checked_at FROM devices d
            LEFT JOIN last_checks c ON c.serial = d.serial ORDER BY d.serial')->fetchAll();
    }

    /** Sets the state of a known device; false when the serial is unknown. */
    public function setState(string $serial, string $state): bool
    {
        $query = $this->db->prepare('SELECT 1 FROM devices WHERE serial = ?');
        $query->execute([$serial]);
        if ($query->fetchColumn() === false) {
            return false;
        }
        $this->db->prepare('UPDATE devices SET state = ? WHERE serial = ?')->execute([$state, $serial]);
        return true;
    }

    private static function hash(string $password): string
    {
        return password_hash($password, PASSWORD_BCRYPT, ['cost' => self::cost()]);
    }

    private static function cost(): int
    {
        $setting = (string) getenv('QTR5800_PASSWORD_COST');
        return ctype_digit($setting) && (int) $setting >= 4 && (int) $setting <= 31
            ? (int) $setting : self::DEFAULT_PASSWORD_COST;
    }
}
