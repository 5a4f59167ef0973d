<?php

declare(strict_types=1);

namespace Qtr5800;

/** Checks for names that devices and admins hand us before they become parts of paths on disk. */
final class SafeName
{
    /**
     * One folder or file name: UTF-8 text of at most 255 bytes with no separator, no control
     * character, and not "." or "..".
     */
    public static function isComponent(string $name): bool
    {
        return $name !== '' && $name !== '.' && $name !== '..'
            && strlen($name) <= 255
            && preg_match('/^[^\/\\\\\x00-\x1f\x7f]+$/u', $name) === 1;
    }

    /** A relative folder path: components that pass isComponent(), joined by "/". */
    public static function isRelativePath(string $path): bool
    {
        foreach (explode('/', $path) as $component) {
            if (!self::isComponent($component)) {
                return false;
            }
        }
        return true;
    }

    public static function isUtf8(string $text): bool
    {
        return preg_match('//u', $text) === 1;
    }

    /** A name that can stand unencoded at the end of a download URL. */
    public static function isDownloadName(string $name): bool
    {
        return strlen($name) <= 100 && preg_match('/^[A-Za-z0-9][A-Za-z0-9._-]*$/', $name) === 1;
    }
}
