<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * The PHP session that ties a device's later requests to its update check: the session cookie
 * stands in for the serial number and password, which only the check carries. Sessions live in
 * the database, so that any node can serve any request of a device.
 */
final class DeviceSession
{
    /** PHP's own name, which devices in the field have always been sent. */
    private const COOKIE = 'PHPSESSID';
    private const SERIAL = 'serial';
    private const FILES = 'files';
    private const LOG_DIR = 'log_dir';
    private const SIGNED = 'signed';
    private const FEATURES = 'features';
    private const PASS = 'pass';

    private function __construct()
    {
    }

    /** Starts a session for the update check, which may create one. */
    public static function begin(PDO $db): void
    {
        SessionStore::startSession($db, self::COOKIE, ['httponly' => true, 'samesite' => 'Lax']);
    }

    /**
     * Resumes the session of an earlier check; the device's serial number, or null without one.
     * $db opens the database, which a request without a session cookie never needs.
     *
     * @param callable(): PDO $db
     */
    public static function resume(callable $db): ?string
    {
        if (!isset($_COOKIE[self::COOKIE])) {
            return null;
        }
        self::begin($db());
        $serial = $_SESSION[self::SERIAL] ?? null;
        return is_string($serial) ? $serial : null;
    }

    /**
     * Ties the session to a device whose credentials passed. $files is the list just sent, as
     * [stored path, size] pairs, or null when the answer held no list; $signed holds the stored
     * paths of the signed document that describes that list and of its signature, when the check
     * agreed to the catalogue extension; $agreed, the extensions that the check agreed to; $pass
     * names the pass that the list begins (PassReports), with whether its closing request may say
     * how it ended.
     *
     * @param list<array{string, int}>|null $files
     * @param array{document: string, signature: string}|null $signed
     * @param list<string> $agreed
     * @param array{id: string, serial: string, releases: list<int>, report: bool}|null $pass
     */
    public static function bind(string $serial, ?array $files, ?array $signed = null, array $agreed = [],
        ?array $pass = null): void
    {
        // A fresh id at every login, so an id planted before it is worth nothing.
        session_regenerate_id(true);
        $_SESSION = [self::SERIAL => $serial, self::FILES => $files, self::LOG_DIR => '', self::SIGNED => $signed,
            self::FEATURES => $agreed, self::PASS => $pass];
    }

    /** Whether the session's check agreed to the extension $word (Features). */
    public static function agreed(string $word): bool
    {
        return in_array($word, $_SESSION[self::FEATURES] ?? [], true);
    }

    /** The stored path of the session's signed document ('document') or of its signature ('signature'). */
    public static function signed(string $what): ?string
    {
        $path = $_SESSION[self::SIGNED][$what] ?? null;
        return is_string($path) ? $path : null;
    }

    /** Drops the session, after credentials that failed. */
    public static function unbind(): void
    {
        $_SESSION = [];
        session_destroy();
    }

    /** @return array{string, int}|null */
    private static function file(int $index): ?array
    {
        return $_SESSION[self::FILES][$index] ?? null;
    }

    /**
     * The entry $index (the request's "f", a whole number from 0) of the session's list, as its
     * stored answer and the file's size; null for an index that is none, past the list, or of a
     * list whose catalogue a later publish replaced.
     *
     * @return array{string, int}|null
     */
    public static function listedFile(DataDir $data, string $index): ?array
    {
        $file = preg_match('/^\d{1,9}$/', $index) === 1 ? self::file((int) $index) : null;
        if ($file === null) {
            return null;
        }
        $path = $data->path($file[0]);
        clearstatcache(true, $path);
        return is_file($path) && filesize($path) === strlen(Catalogue::ANSWER_PREFIX) + $file[1] ? $file : null;
    }

    /**
     * The list ends with its pass; later file requests of the session are refused. Returns the
     * pass that ends, once.
     *
     * @return array{id: string, serial: string, releases: list<int>, report: bool}|null
     */
    public static function endPass(): ?array
    {
        $pass = $_SESSION[self::PASS] ?? null;
        $_SESSION[self::FILES] = null;
        $_SESSION[self::PASS] = null;
        return is_array($pass) ? $pass : null;
    }

    public static function logDir(): string
    {
        return $_SESSION[self::LOG_DIR] ?? '';
    }

    public static function setLogDir(string $dir): void
    {
        $_SESSION[self::LOG_DIR] = $dir;
    }
}
