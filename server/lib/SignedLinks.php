<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * Links to a file under its content name that any cache can check by itself: the expiry and a
 * token in the query, the token being nginx's secure_link_md5 form, the base64url MD5 (without
 * padding) of the expiry, the link's path, a blank and the secret that the origin shares with its
 * edges. The secret is read from the file that QTR5800_LINK_SECRET_FILE names; it is never logged.
 */
final class SignedLinks
{
    /** Where content names live below a base URL. */
    public const PATH_PREFIX = '/c/';
    /** How long a link holds, unless QTR5800_LINK_SECONDS says otherwise. */
    public const DEFAULT_SECONDS = 3600;
    private const LONGEST_SECONDS = 86400;
    /** What nginx's configuration can carry in a quoted string unchanged. */
    private const SECRET_PATTERN = '/^[A-Za-z0-9._~+\/=-]{16,256}$/';

    private static ?string $secret = null;
    private static bool $secretRead = false;

    private function __construct()
    {
    }

    /**
     * The shared secret: the first line of the file that QTR5800_LINK_SECRET_FILE names; null
     * when none is set, or when the file cannot be read or holds no usable secret (then logged,
     * without its content).
     */
    public static function secret(): ?string
    {
        if (self::$secretRead) {
            return self::$secret;
        }
        self::$secretRead = true;
        $file = (string) getenv('QTR5800_LINK_SECRET_FILE');
        if ($file === '') {
            return null;
        }
        $text = @file_get_contents($file);
        $secret = $text === false ? '' : rtrim(explode("\n", $text, 2)[0], "\r");
        if (preg_match(self::SECRET_PATTERN, $secret) !== 1) {
            error_log("qtr5800 server: the link secret file $file is unreadable or holds no secret of 16 to 256"
                . ' characters of A-Z a-z 0-9 . _ ~ + / = -; links are not offered');
            return null;
        }
        return self::$secret = $secret;
    }

    /** Seconds from now until a new link expires: QTR5800_LINK_SECONDS (1 to 86400), else 3600. */
    public static function lifetime(): int
    {
        $setting = (string) getenv('QTR5800_LINK_SECONDS');
        $seconds = ctype_digit($setting) ? (int) $setting : 0;
        return $seconds >= 1 && $seconds <= self::LONGEST_SECONDS ? $seconds : self::DEFAULT_SECONDS;
    }

    /** The token of a link to $path that expires at $expires (Unix seconds). */
    public static function token(int $expires, string $path, string $secret): string
    {
        return rtrim(strtr(base64_encode(md5($expires . $path . ' ' . $secret, true)), '+/', '-_'), '=');
    }

    /** The link to content $name below $base (scheme, host and port, perhaps a path). */
    public static function url(string $base, string $name, int $expires, string $secret): string
    {
        $path = (string) parse_url($base, PHP_URL_PATH) . self::PATH_PREFIX . $name;
        return $base . self::PATH_PREFIX . $name . '?md5=' . self::token($expires, $path, $secret) . "&expires=$expires";
    }

    /** What a cache makes of a link to $path with the query's md5 and expires, at $now. */
    public static function verdict(string $path, string $token, string $expires, string $secret, int $now): LinkVerdict
    {
        if (preg_match('/^[1-9]\d{0,18}$/', $expires) !== 1
            || !hash_equals(self::token((int) $expires, $path, $secret), rtrim($token, '='))) {
            return LinkVerdict::Refused;
        }
        return (int) $expires < $now ? LinkVerdict::Expired : LinkVerdict::Valid;
    }
}
