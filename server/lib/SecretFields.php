<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * Fields whose values no log shows: every field whose name holds "pass", "pwd" or "csrf" (the
 * operators' page's token), in any case and also when the name is percent-encoded, in a form body
 * and in a multipart part alike; and the cookie of an operator's login.
 */
final class SecretFields
{
    /** What a log shows in place of a secret. */
    public const HIDDEN = '[hidden]';
    /**
     * The fields that devices send after a password. Form values arrive unescaped, so a secret may
     * hold "&" and "=": it runs up to the next of these, or to the next secret, or to the end.
     */
    private const FOLLOWERS = ['serial', 'notify', 'batch', 'clientversion', 'lang'];

    private function __construct()
    {
    }

    public static function isSecret(string $name): bool
    {
        return preg_match('/pass|pwd|csrf/i', urldecode($name)) === 1;
    }

    /** A Cookie header with the value of the operators' login cookie replaced by HIDDEN. */
    public static function hideInCookie(?string $cookie): ?string
    {
        return $cookie === null ? null : preg_replace('/(^|;\s*)(' . preg_quote(AdminSession::COOKIE, '/') . ')=[^;]*/',
            '$1$2=' . self::HIDDEN, $cookie);
    }

    /** The form body with the value of every secret field replaced by HIDDEN. */
    public static function hideInForm(string $body): string
    {
        $kept = [];
        $hiding = false;
        foreach (explode('&', $body) as $piece) {
            $named = str_contains($piece, '=');
            $name = explode('=', $piece, 2)[0];
            if ($named && self::isSecret($name)) {
                $kept[] = $name . '=' . self::HIDDEN;
                $hiding = true;
            } elseif (!$hiding || ($named && in_array($name, self::FOLLOWERS, true))) {
                $kept[] = $piece;
                $hiding = false;
            }
        }
        return implode('&', $kept);
    }
}
