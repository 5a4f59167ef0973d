<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * Which devices a staged publication reaches: a device is in when a keyed hash of its serial falls
 * below the share, so that a device stays in as the share grows and nobody who lacks the server's
 * key can pick serials that come first. Shares are counted in hundredths of a percent.
 */
final class RolloutShare
{
    /** The whole fleet, in hundredths of a percent. */
    public const WHOLE = 10000;
    private const KEY_NAME = 'rollout';
    /** Bits of the hash that place a serial; with 10000 buckets their product stays within 63 bits. */
    private const PLACE_BYTES = 6;

    private function __construct()
    {
    }

    /**
     * A percentage as typed ("10", "0.5", "100"): a number from 0 to 100 with at most two decimals,
     * in hundredths; null for anything else.
     */
    public static function parsePercent(string $text): ?int
    {
        if (preg_match('/^(\d{1,3})(?:\.(\d{1,2}))?$/', $text, $match) !== 1) {
            return null;
        }
        $share = (int) $match[1] * 100 + (int) str_pad($match[2] ?? '', 2, '0');
        return $share <= self::WHOLE ? $share : null;
    }

    /** "12.5", "100": a share in hundredths as a percentage without trailing zeros. */
    public static function percent(int $share): string
    {
        return rtrim(rtrim(sprintf('%d.%02d', intdiv($share, 100), $share % 100), '0'), '.');
    }

    /** Where the serial falls, from 0 to WHOLE - 1, under $key. */
    public static function place(string $key, string $serial): int
    {
        $bits = unpack('J', "\0\0" . substr(hash_hmac('sha256', $serial, $key, true), 0, self::PLACE_BYTES))[1];
        return intdiv($bits * self::WHOLE, 1 << (8 * self::PLACE_BYTES));
    }

    public static function includes(string $key, string $serial, int $share): bool
    {
        return self::place($key, $serial) < $share;
    }

    /** The server's key, made on first use; `qtr-admin migrate` makes it with the schema. */
    public static function key(PDO $db): string
    {
        $query = $db->prepare('SELECT value FROM server_keys WHERE name = ?');
        $query->execute([self::KEY_NAME]);
        $key = $query->fetchColumn();
        if ($key !== false) {
            return (string) $key;
        }
        $db->prepare('INSERT INTO server_keys (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING')
            ->execute([self::KEY_NAME, bin2hex(random_bytes(32))]);
        $query->execute([self::KEY_NAME]);
        return (string) $query->fetchColumn();
    }
}
