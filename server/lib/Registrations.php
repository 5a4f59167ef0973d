<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/** The owners' contact details, as the registration form sends them. */
final class Registrations
{
    public const FIELDS = ['name', 'company', 'distributor', 'zip', 'address1', 'address2', 'phone', 'fax', 'email'];
    /** The form converts each value in a 1000-byte buffer, terminating zero included. */
    private const MAX_VALUE = 999;

    public function __construct(private readonly PDO $db)
    {
    }

    /**
     * A value as sent: hexadecimal of its UTF-8 bytes followed by "00" for the terminating zero.
     * Returns the text, or null when the value is not of that form.
     */
    public static function decode(string $hex): ?string
    {
        if (strlen($hex) % 2 !== 0 || !ctype_xdigit($hex) || !str_ends_with($hex, '00')) {
            return null;
        }
        $text = substr(hex2bin($hex), 0, -1);
        if (str_contains($text, "\0") || strlen($text) > self::MAX_VALUE || !SafeName::isUtf8($text)) {
            return null;
        }
        return $text;
    }

    /** @param array<string, string> $values decoded text by field name */
    public function add(string $serial, array $values, ?string $lang): void
    {
        $columns = implode(', ', self::FIELDS);
        $marks = implode(', ', array_fill(0, count(self::FIELDS), '?'));
        $row = [$serial];
        foreach (self::FIELDS as $field) {
            $row[] = $values[$field];
        }
        $row[] = $lang;
        $row[] = (new \DateTimeImmutable('now', new \DateTimeZone('UTC')))->format('Y-m-d\TH:i:s.u\Z');
        $this->db->prepare("INSERT INTO registrations (serial, $columns, lang, submitted_at) VALUES (?, $marks, ?, ?)")
            ->execute($row);
    }

    /** @return list<array<string, ?string>> oldest first */
    public function all(): array
    {
        $columns = implode(', ', self::FIELDS);
        return $this->db->query("SELECT submitted_at, serial, $columns, lang FROM registrations ORDER BY submitted_at, serial")
            ->fetchAll();
    }
}
