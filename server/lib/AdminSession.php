<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * An operator's login to the page: a PHP session of its own (its cookie is HttpOnly, SameSite=Strict,
 * Secure under https, and bound to the page's path) in the database like the devices', with the
 * token that every change must carry.
 */
final class AdminSession
{
    public const COOKIE = 'qtr5800_admin';
    private const OPERATOR = 'operator';
    private const TOKEN = 'csrf';
    private const NOTICE = 'notice';

    private function __construct()
    {
    }

    public static function start(PDO $db, string $path, bool $https): void
    {
        SessionStore::startSession($db, self::COOKIE, ['lifetime' => 0, 'path' => $path, 'secure' => $https,
            'httponly' => true, 'samesite' => 'Strict']);
    }

    /** The operator logged in on this session, or null. */
    public static function operator(): ?string
    {
        $name = $_SESSION[self::OPERATOR] ?? null;
        return is_string($name) ? $name : null;
    }

    /** A fresh session id and token at every login, so that nothing planted before it is worth anything. */
    public static function logIn(string $name): void
    {
        session_regenerate_id(true);
        $_SESSION = [self::OPERATOR => $name, self::TOKEN => bin2hex(random_bytes(32))];
    }

    public static function logOut(): void
    {
        $_SESSION = [];
        session_destroy();
    }

    public static function token(): string
    {
        return (string) ($_SESSION[self::TOKEN] ?? '');
    }

    /** Whether a change carries this session's token. */
    public static function tokenMatches(?string $token): bool
    {
        return self::token() !== '' && is_string($token) && hash_equals(self::token(), $token);
    }

    /** A line for the next view of the page (what a change did, or why it was refused). */
    public static function tell(string $notice, bool $failed): void
    {
        $_SESSION[self::NOTICE] = [$notice, $failed];
    }

    /** @return array{string, bool}|null the line told, once */
    public static function takeNotice(): ?array
    {
        $notice = $_SESSION[self::NOTICE] ?? null;
        unset($_SESSION[self::NOTICE]);
        return is_array($notice) ? $notice : null;
    }
}
