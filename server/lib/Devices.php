<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/** Devices, their password hashes and their registration state. */
final class Devices implements PasswordCheck
{
    public const REGISTERED = 'registered';
    public const UNREGISTERED = 'unregistered';
    public const PENDING = 'pending';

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
        $hash = PasswordHash::make($password);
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
        $matches = PasswordHash::verify($row === false ? null : $row['password_hash'], $password,
            fn(string $hash) => $this->db->prepare('UPDATE devices SET password_hash = ? WHERE serial = ?')
                ->execute([$hash, $serial]));
        return $matches ? $row['state'] : null;
    }

    /** Replaces a known device's password; false when the serial is unknown. */
    public function setPassword(string $serial, string $password): bool
    {
        if ($password === '') {
            throw new \InvalidArgumentException('the password must not be empty');
        }
        $query = $this->db->prepare('UPDATE devices SET password_hash = ? WHERE serial = ?');
        $query->execute([PasswordHash::make($password), $serial]);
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
}
