<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The largest body each script takes: what its job needs and no more, so that nobody can fill
 * the server's memory or disk with one post. nginx's client_max_body_size per location mirrors
 * this table (server/bin/qtr-production).
 */
final class BodyLimit
{
    /**
     * The check, the file request, the block index, the signed catalogue, the log folder
     * announcement, the manual request.
     */
    public const FORM = 8192;
    public const REGISTRATION = 65536;
    public const DEFAULT_LOG_UPLOAD = 268435456;

    private function __construct()
    {
    }

    /** The limit of the script at $scriptName ("/script/update.php", …), in bytes. */
    public static function forScript(string $scriptName): int
    {
        return match (basename($scriptName)) {
            'register.php' => self::REGISTRATION,
            'logupload.php' => self::logUpload(),
            default => self::FORM,
        };
    }

    /** QTR5800_LOG_UPLOAD_LIMIT, in bytes, or 256 MB. */
    public static function logUpload(): int
    {
        $setting = (string) getenv('QTR5800_LOG_UPLOAD_LIMIT');
        return ctype_digit($setting) ? (int) $setting : self::DEFAULT_LOG_UPLOAD;
    }

    /** The size that the request announces, or null without a Content-Length. */
    public static function announced(): ?int
    {
        $length = $_SERVER['CONTENT_LENGTH'] ?? $_SERVER['HTTP_CONTENT_LENGTH'] ?? '';
        return ctype_digit((string) $length) ? (int) $length : null;
    }
}
