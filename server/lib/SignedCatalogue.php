<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The maker's signed description of the software files: plain UTF-8 text with LF line ends whose
 * exact bytes the maker signs offline with minisign. It names every file with its size, SHA-256,
 * MD5, versioned flag and version, under a serial that only grows and an expiry, so that devices
 * can refuse files that the server alone made up, an older document and a stale one.
 *
 *     qtr5800-catalogue 1
 *     serial N
 *     expires YYYY-MM-DDTHH:MM:SSZ
 *     card path<TAB>size<TAB>sha256<TAB>md5<TAB>versioned<TAB>version (30 hex digits)
 *
 * The file lines are sorted by the bytes of their card paths.
 */
final class SignedCatalogue
{
    public const FIRST_LINE = 'qtr5800-catalogue 1';
    public const EXPIRY_FORMAT = 'Y-m-d\TH:i:s\Z';
    /** A serial fits the 63 bits that every reader can hold. */
    private const SERIAL_PATTERN = '/^(0|[1-9][0-9]{0,17})$/';
    private const LINE_PATTERN = '/^([^\t]+)\t(0|[1-9][0-9]*)\t([0-9a-f]{64})\t([0-9a-f]{32})\t(0|[1-9][0-9]{0,2})\t([0-9a-f]{30})$/';
    private const VERSION_BYTES = 15;

    private function __construct()
    {
    }

    /**
     * The document for $entries (card name => [size, sha256, md5, versioned, version]).
     *
     * @param array<string, array{int, string, string, int, string}> $entries
     */
    public static function document(array $entries, int $serial, int $expiresAt): string
    {
        ksort($entries, SORT_STRING);
        $text = self::FIRST_LINE . "\nserial $serial\nexpires " . gmdate(self::EXPIRY_FORMAT, $expiresAt) . "\n";
        foreach ($entries as $name => [$size, $sha256, $md5, $versioned, $version]) {
            $text .= implode("\t", [$name, (string) $size, $sha256, $md5, (string) $versioned,
                bin2hex(str_pad($version, self::VERSION_BYTES, "\0"))]) . "\n";
        }
        return $text;
    }

    /**
     * Reads a document; throws when it is not one, exactly as written by document().
     *
     * @return array{serial: int, expires: int, entries: array<string, array{int, string, string, int, string}>}
     */
    public static function parse(string $text): array
    {
        if (!str_ends_with($text, "\n") || str_contains($text, "\r") || !SafeName::isUtf8($text)) {
            throw new \InvalidArgumentException('the catalogue is UTF-8 text whose every line ends with LF alone');
        }
        $lines = explode("\n", substr($text, 0, -1));
        if (count($lines) < 3 || $lines[0] !== self::FIRST_LINE) {
            throw new \InvalidArgumentException('the catalogue does not begin with "' . self::FIRST_LINE . '"');
        }
        if (!str_starts_with($lines[1], 'serial ') || preg_match(self::SERIAL_PATTERN, substr($lines[1], 7)) !== 1) {
            throw new \InvalidArgumentException('line 2 of the catalogue is not "serial N"');
        }
        $expires = \DateTimeImmutable::createFromFormat('!' . self::EXPIRY_FORMAT, substr($lines[2], 8),
            new \DateTimeZone('UTC'));
        if (!str_starts_with($lines[2], 'expires ') || $expires === false
            || $expires->format(self::EXPIRY_FORMAT) !== substr($lines[2], 8)) {
            throw new \InvalidArgumentException('line 3 of the catalogue is not "expires YYYY-MM-DDTHH:MM:SSZ"');
        }
        $entries = [];
        $previous = null;
        foreach (array_slice($lines, 3) as $index => $line) {
            if (preg_match(self::LINE_PATTERN, $line, $fields) !== 1) {
                throw new \InvalidArgumentException('line ' . ($index + 4) . ' of the catalogue is not a file line');
            }
            if ($previous !== null && strcmp($previous, $fields[1]) >= 0) {
                throw new \InvalidArgumentException('line ' . ($index + 4) . ' of the catalogue is out of order');
            }
            $previous = $fields[1];
            $entries[$fields[1]] = [(int) $fields[2], $fields[3], $fields[4], (int) $fields[5],
                rtrim((string) hex2bin($fields[6]), "\0")];
        }
        return ['serial' => (int) substr($lines[1], 7), 'expires' => $expires->getTimestamp(), 'entries' => $entries];
    }

    /**
     * Why devices would refuse the document at $documentFile with the signature at $signatureFile
     * for the files $entries: not signed with $publicKey, expired, older than $publishedSerial, or
     * not describing exactly those files. Null when they take it.
     *
     * @param array<string, array{int, string, string, int, string}> $entries
     */
    public static function problem(string $documentFile, string $signatureFile, string $publicKey, array $entries,
        ?int $publishedSerial): ?string
    {
        if ($publicKey === '') {
            return 'set QTR5800_CATALOGUE_PUBKEY (or QTR5800_UPDATE_PUBKEY) to the public key line that the devices trust';
        }
        $text = @file_get_contents($documentFile);
        $signature = @file_get_contents($signatureFile);
        if ($text === false) {
            return "cannot read $documentFile";
        }
        if ($signature === false) {
            return "$documentFile has no signature ($signatureFile): sign it with minisign -S -m $documentFile";
        }
        $problem = MinisignCheck::problem($publicKey, $signature, $documentFile);
        if ($problem !== null) {
            return "$signatureFile: $problem";
        }
        try {
            $document = self::parse($text);
        } catch (\InvalidArgumentException $e) {
            return "$documentFile: " . $e->getMessage();
        }
        if ($document['expires'] <= time()) {
            return "$documentFile expired at " . gmdate(self::EXPIRY_FORMAT, $document['expires']);
        }
        if ($publishedSerial !== null && $document['serial'] < $publishedSerial) {
            return "$documentFile has serial {$document['serial']}, lower than the published $publishedSerial, "
                . 'which devices refuse as a rollback';
        }
        ksort($entries, SORT_STRING);
        foreach ($entries as $name => $entry) {
            if (!isset($document['entries'][$name])) {
                return "$documentFile does not name $name";
            }
            if ($document['entries'][$name] !== $entry) {
                return "$documentFile describes $name otherwise than the folder holds it";
            }
        }
        foreach (array_keys($document['entries']) as $name) {
            if (!isset($entries[$name])) {
                return "$documentFile names $name, which is not a file of the folder";
            }
        }
        return null;
    }

    /** The public key that devices check documents with: their catalogue key, else their updater key. */
    public static function devicesKey(): string
    {
        $key = (string) getenv('QTR5800_CATALOGUE_PUBKEY');
        return $key !== '' ? $key : (string) getenv('QTR5800_UPDATE_PUBKEY');
    }
}
