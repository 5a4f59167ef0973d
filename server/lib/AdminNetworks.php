<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The addresses from which the operators' page answers: QTR5800_ADMIN_NETWORKS names networks
 * ("10.1.0.0/16, 192.0.2.7, 2001:db8::/32"), separated by commas or blanks; unset or empty, every
 * address. A setting that cannot be read refuses every address, so that a typo opens nothing.
 */
final class AdminNetworks
{
    private function __construct()
    {
    }

    public static function allows(string $address, string $setting): bool
    {
        $networks = preg_split('/[\s,]+/', trim($setting), -1, PREG_SPLIT_NO_EMPTY);
        if ($networks === []) {
            return true;
        }
        $peer = @inet_pton($address);
        foreach ($networks as $network) {
            [$base, $bits] = array_pad(explode('/', $network, 2), 2, null);
            $packed = @inet_pton($base);
            if ($packed === false || ($bits !== null && !ctype_digit($bits)) || (int) $bits > 8 * strlen($packed)) {
                error_log("qtr5800 server: QTR5800_ADMIN_NETWORKS holds '$network', which is no network: the page refuses everyone");
                return false;
            }
            if ($peer !== false && self::within($peer, $packed, $bits === null ? 8 * strlen($packed) : (int) $bits)) {
                return true;
            }
        }
        return false;
    }

    /** Whether the first $bits bits of the packed addresses agree (both of one family). */
    private static function within(string $peer, string $network, int $bits): bool
    {
        if (strlen($peer) !== strlen($network)) {
            return false;
        }
        $whole = intdiv($bits, 8);
        if (substr($peer, 0, $whole) !== substr($network, 0, $whole)) {
            return false;
        }
        $rest = $bits % 8;
        $mask = (0xff << (8 - $rest)) & 0xff;
        return $rest === 0 || (ord($peer[$whole]) & $mask) === (ord($network[$whole]) & $mask);
    }
}
