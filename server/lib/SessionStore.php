<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * PHP's sessions in the server's database, so that every node behind a load balancer can serve
 * any request of a device. A session lasts session.gc_maxlifetime seconds after its last request.
 * Unlike PHP's files, a session is not locked while a request holds it: a device sends one request
 * at a time, so the last of two writes that meet is only ever a device's own.
 */
final class SessionStore implements \SessionHandlerInterface, \SessionUpdateTimestampHandlerInterface
{
    public function __construct(private readonly PDO $db)
    {
    }

    /**
     * Starts the PHP session named $name in the database, with a cookie of $cookie's parameters
     * (session_set_cookie_params); an id that names no live session is never taken up.
     */
    public static function startSession(PDO $db, string $name, array $cookie): void
    {
        session_set_save_handler(new self($db), true);
        session_name($name);
        ini_set('session.use_strict_mode', '1');
        ini_set('session.use_only_cookies', '1');
        // The sessions table is ours to clean: expired sessions go now and then.
        ini_set('session.gc_probability', '1');
        ini_set('session.gc_divisor', '100');
        session_set_cookie_params($cookie);
        session_start();
    }

    public function open(string $path, string $name): bool
    {
        return true;
    }

    public function close(): bool
    {
        return true;
    }

    public function read(string $id): string|false
    {
        $query = $this->db->prepare('SELECT data FROM sessions WHERE id = ? AND expires_at > ?');
        $query->execute([$id, time()]);
        $data = $query->fetchColumn();
        return $data === false ? '' : (string) base64_decode((string) $data, true);
    }

    public function write(string $id, string $data): bool
    {
        // Base64, because a session may hold bytes that a text column refuses.
        $this->db->prepare('INSERT INTO sessions (id, data, expires_at) VALUES (?, ?, ?)
            ON CONFLICT (id) DO UPDATE SET data = excluded.data, expires_at = excluded.expires_at')
            ->execute([$id, base64_encode($data), self::expiry()]);
        return true;
    }

    public function destroy(string $id): bool
    {
        $this->db->prepare('DELETE FROM sessions WHERE id = ?')->execute([$id]);
        return true;
    }

    public function gc(int $max_lifetime): int|false
    {
        $query = $this->db->prepare('DELETE FROM sessions WHERE expires_at <= ?');
        $query->execute([time()]);
        return $query->rowCount();
    }

    /** With session.use_strict_mode, an id that names no live session is replaced by a new one. */
    public function validateId(string $id): bool
    {
        $query = $this->db->prepare('SELECT 1 FROM sessions WHERE id = ? AND expires_at > ?');
        $query->execute([$id, time()]);
        return $query->fetchColumn() !== false;
    }

    public function updateTimestamp(string $id, string $data): bool
    {
        $this->db->prepare('UPDATE sessions SET expires_at = ? WHERE id = ?')->execute([self::expiry(), $id]);
        return true;
    }

    private static function expiry(): int
    {
        return time() + (int) ini_get('session.gc_maxlifetime');
    }
}
