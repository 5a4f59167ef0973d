<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * bcrypt hashes of the passwords of devices and operators, at the cost that QTR5800_PASSWORD_COST
 * names (4 to 31), else DEFAULT_COST; a hash of another cost takes the operator's cost at its
 * next login.
 */
final class PasswordHash
{
    public const DEFAULT_COST = 10;

    private function __construct()
    {
    }

    public static function make(string $password): string
    {
        return password_hash($password, PASSWORD_BCRYPT, ['cost' => self::cost()]);
    }

    /**
     * Whether $password matches the stored $hash (null: no such name, which takes the time of a
     * check all the same, so that timing does not reveal which names exist). A hash of another
     * cost is made again and handed to $store.
     *
     * @param callable(string): mixed $store
     */
    public static function verify(?string $hash, string $password, callable $store): bool
    {
        if ($hash === null) {
            self::make($password);
            return false;
        }
        if (!password_verify($password, $hash)) {
            return false;
        }
        if (password_needs_rehash($hash, PASSWORD_BCRYPT, ['cost' => self::cost()])) {
            $store(self::make($password));
        }
        return true;
    }

    private static function cost(): int
    {
        $setting = (string) getenv('QTR5800_PASSWORD_COST');
        return ctype_digit($setting) && (int) $setting >= 4 && (int) $setting <= 31 ? (int) $setting : self::DEFAULT_COST;
    }
}
