<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * Names as the card's FAT or exFAT file system resolves them, by the same rules and the same
 * upper-case table (res/fat-upcase.txt) as the updater: trailing dots and spaces dropped, case
 * folded one character to one, short 8.3 aliases of long names, DOS device names.
 */
final class FatNames
{
    public const UPCASE_FILE = __DIR__ . '/../../res/fat-upcase.txt';
    private const REFUSED_CHARACTERS = '<>:"|?*';
    private const DEVICE_NAME = '/^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/';

    /** @var array<string, string>|null UTF-8 character => its upper case */
    private static ?array $upcase = null;

    public static function stored(string $component): string
    {
        return rtrim($component, '. ');
    }

    public static function compared(string $component): string
    {
        $table = self::table();
        $out = '';
        foreach (preg_split('//u', self::stored($component), -1, PREG_SPLIT_NO_EMPTY) ?: [] as $character) {
            $out .= $table[$character] ?? $character;
        }
        return $out;
    }

    /** A path with "\" between folders as the card compares it. */
    public static function comparedPath(string $name): string
    {
        return implode('\\', array_map([self::class, 'compared'], explode('\\', $name)));
    }

    public static function isRefused(string $component): bool
    {
        $stored = self::stored($component);
        if ($stored === '' || strpbrk($stored, self::REFUSED_CHARACTERS) !== false || preg_match('/[\x00-\x1F]/', $stored)) {
            return true;
        }
        $dot = strpos($stored, '.');
        $stem = rtrim(self::compared($dot === false ? $stored : substr($stored, 0, $dot)), ' ');
        return preg_match(self::DEVICE_NAME, $stem) === 1;
    }

    /** Whether $component has the shape of a short alias that the card could give to $longName. */
    public static function couldBeShortAliasOf(string $component, string $longName): bool
    {
        $alias = self::shortAlias($component);
        if ($alias === null || $alias[1] !== self::shortExtension($longName)) {
            return false;
        }
        $dot = strrpos($longName, '.');
        $longBase = self::shortUnits($dot === false ? $longName : substr($longName, 0, $dot));
        $prefix = $alias[0];
        if (str_starts_with($longBase, $prefix)) {
            return true;
        }
        return strlen($prefix) === 6 && str_starts_with($longBase, substr($prefix, 0, 2))
            && ctype_xdigit(substr($prefix, 2));
    }

    /** Whether $component has the shape of a short alias of any long name ending in $suffix. */
    public static function couldBeShortAliasWithSuffix(string $component, string $suffix): bool
    {
        $alias = self::shortAlias($component);
        return $alias !== null && $alias[1] === self::shortExtension($suffix);
    }

    /** @return array{string, string}|null what comes before the "~", and the extension */
    private static function shortAlias(string $component): ?array
    {
        $name = self::compared($component);
        $dot = strrpos($name, '.');
        $base = $dot === false ? $name : substr($name, 0, $dot);
        $extension = $dot === false ? '' : substr($name, $dot + 1);
        $tilde = strrpos($base, '~');
        if (strlen($base) > 8 || strlen($extension) > 3 || $tilde === false || $tilde === 0
            || !ctype_digit(substr($base, $tilde + 1))) {
            return null;
        }
        return [substr($base, 0, $tilde), $extension];
    }

    private static function shortExtension(string $text): string
    {
        $dot = strrpos($text, '.');
        return $dot === false ? '' : substr(self::shortUnits(substr($text, $dot + 1)), 0, 3);
    }

    /** The units of a long name that a short name can hold, upper-cased. */
    private static function shortUnits(string $text): string
    {
        $units = '';
        foreach (preg_split('//u', $text, -1, PREG_SPLIT_NO_EMPTY) ?: [] as $character) {
            if ($character === ' ' || $character === '.') {
                continue;
            }
            $units .= strlen($character) > 1 || str_contains('+,;=[]', $character) ? '_' : strtoupper($character);
        }
        return $units;
    }

    /** @return array<string, string> */
    private static function table(): array
    {
        if (self::$upcase !== null) {
            return self::$upcase;
        }
        $lines = @file(self::UPCASE_FILE, FILE_IGNORE_NEW_LINES);
        if ($lines === false) {
            throw new \RuntimeException('cannot read ' . self::UPCASE_FILE);
        }
        $table = [];
        foreach ($lines as $line) {
            if (preg_match('/^([0-9a-f]+) ([0-9a-f]+)$/', $line, $pair) === 1) {
                $table[self::utf8((int) hexdec($pair[1]))] = self::utf8((int) hexdec($pair[2]));
            }
        }
        return self::$upcase = $table;
    }

    private static function utf8(int $unit): string
    {
        return html_entity_decode('&#' . $unit . ';', ENT_NOQUOTES | ENT_HTML5, 'UTF-8');
    }
}
