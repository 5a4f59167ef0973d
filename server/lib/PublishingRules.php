<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * What devices refuse, checked before anything is published: every command that publishes asks
 * here, so an operator cannot offer what would stop every device's pass.
 */
final class PublishingRules
{
    /** A list entry states its size in 32 bits. */
    public const MAX_FILE_SIZE = 0xFFFFFFFF;
    public const MAX_ENTRIES = 0xFFFF;
    /** The updater's own list of names that the file list may never write. */
    public const RESERVED_NAMES_FILE = __DIR__ . '/../../res/reserved-card-names.txt';

    /**
     * @param list<string> $rootNames lower-case names reserved in the card root
     * @param list<string> $suffixes lower-case endings reserved in every folder
     * @param list<string> $folders lower-case folders of the card root that the device fills itself
     */
    private function __construct(
        private readonly array $rootNames,
        private readonly array $suffixes,
        private readonly array $folders,
    ) {
    }

    public static function load(string $reservedNamesFile = self::RESERVED_NAMES_FILE): self
    {
        $lines = @file($reservedNamesFile, FILE_IGNORE_NEW_LINES);
        if ($lines === false) {
            throw new \RuntimeException("cannot read $reservedNamesFile");
        }
        $rootNames = [];
        $suffixes = [];
        $folders = [];
        foreach ($lines as $line) {
            $line = strtolower(trim($line));
            if ($line === '' || str_starts_with($line, '#')) {
                continue;
            }
            if (str_starts_with($line, '*')) {
                $suffixes[] = substr($line, 1);
            } elseif (str_ends_with($line, '/')) {
                $folders[] = substr($line, 0, -1);
            } else {
                $rootNames[] = $line;
            }
        }
        return new self($rootNames, $suffixes, $folders);
    }

    /** Why devices would refuse a card name ("\" between folders), or null when they take it. */
    public function cardNameProblem(string $name): ?string
    {
        if ($name === '' || str_starts_with($name, '\\') || str_contains($name, '/')) {
            return "$name: a name on the card is relative, with \"\\\" between folders";
        }
        if (str_contains($name, ':')) {
            return "$name: a name on the card holds no drive letter or \":\"";
        }
        $components = explode('\\', $name);
        foreach ($components as $component) {
            if ($component === '' || $component === '.' || $component === '..') {
                return "$name: a name on the card has no empty, \".\" or \"..\" folder";
            }
            if (FatNames::isRefused($component)) {
                return "$name: \"$component\" is no name that the card's FAT file system takes "
                    . '(trailing dots or spaces only, <>:"|?* or control characters, or a device name such as CON)';
            }
        }
        // A folder under one of these names, or under a short alias of one, would stand in the way
        // of the card's own file; the card compares names as FAT does.
        foreach ($this->rootNames as $rootName) {
            if (FatNames::compared($components[0]) === FatNames::compared($rootName)
                || FatNames::couldBeShortAliasOf($components[0], $rootName)) {
                return "$name: \"$components[0]\" is the card's own file, which the file list may neither write nor use as a folder";
            }
        }
        if (count($components) > 1) {
            foreach ($this->folders as $folder) {
                if (FatNames::compared($components[0]) === FatNames::compared($folder)) {
                    return "$name: the device's own folder, which the file list may never write into";
                }
            }
        }
        // A folder under a temporary name would be taken for a leftover and removed.
        foreach ($components as $component) {
            foreach ($this->suffixes as $suffix) {
                if (str_ends_with(FatNames::compared($component), FatNames::compared($suffix))
                    || FatNames::couldBeShortAliasWithSuffix($component, $suffix)) {
                    return "$name: names ending in $suffix are the updater's own";
                }
            }
        }
        return null;
    }

    /**
     * Why devices would refuse a list in which two names are one file on the card (names that
     * differ in case, or in trailing dots or spaces), or null.
     *
     * @param list<string> $names card names, "\\" between folders
     */
    public static function pairProblem(array $names): ?string
    {
        $seen = [];
        foreach ($names as $name) {
            $compared = FatNames::comparedPath($name);
            if (isset($seen[$compared])) {
                return "$name and {$seen[$compared]}: one file on the card's FAT file system, which would overwrite each other";
            }
            $seen[$compared] = $name;
        }
        return null;
    }

    public static function fileSizeProblem(string $name, int $size): ?string
    {
        return $size > self::MAX_FILE_SIZE ? "$name: files of 4 GiB and more cannot be listed" : null;
    }

    public static function entryCountProblem(int $count): ?string
    {
        if ($count === 0) {
            return 'the catalogue holds no file, and devices take an empty list for an invalid answer';
        }
        return $count > self::MAX_ENTRIES ? 'a list holds at most 65535 files' : null;
    }

    /**
     * Why devices would not start $file as their new updater: no signature, or one that their
     * public key (the line that the updater is built with) does not accept.
     */
    public static function updaterProblem(string $file, ?string $signature, string $devicesKey): ?string
    {
        if ($devicesKey === '') {
            return 'set QTR5800_UPDATE_PUBKEY to the public key line that the devices trust';
        }
        if ($signature === null) {
            return "$file has no signature ($file" . Publications::SIGNATURE_SUFFIX . ')';
        }
        $text = @file_get_contents($signature);
        if ($text === false) {
            return "cannot read $signature";
        }
        $problem = MinisignCheck::problem($devicesKey, $text, $file);
        return $problem === null ? null : "$signature: $problem";
    }

    /** Throws the problem, if any, as a refusal. */
    public static function enforce(?string $problem): void
    {
        if ($problem !== null) {
            throw new \InvalidArgumentException($problem);
        }
    }
}
