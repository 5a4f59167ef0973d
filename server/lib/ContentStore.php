<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * The published files under their content names, for signed links: content/NAME in the data
 * folder holds the file's raw bytes (no answer marker), NAME being the file's SHA-256 in hex where
 * the list is published with the maker's signed document, else its MD5. The bytes under a name
 * never change, so any cache may keep them for as long as it likes. Which stored answer has which
 * name is kept in the database.
 */
final class ContentStore
{
    public const FOLDER = 'content';
    private const NAME_PATTERN = '/^(?:[0-9a-f]{32}|[0-9a-f]{64})$/';

    public function __construct(private readonly PDO $db, private readonly DataDir $data)
    {
    }

    public static function isName(string $name): bool
    {
        return preg_match(self::NAME_PATTERN, $name) === 1;
    }

    /** content/NAME's path. */
    public function path(string $name): string
    {
        return $this->data->path(self::FOLDER . '/' . $name);
    }

    /**
     * Puts the bytes of each stored answer (after its marker of $prefixLength bytes) under its
     * content name, unless that name already holds them; returns stored path => content name.
     *
     * @param array<string, array{int, string, string}> $answers stored path => [size, MD5, SHA-256]
     * @return array<string, string>
     */
    public function store(array $answers, int $prefixLength, bool $signed): array
    {
        $folder = $this->data->folder(self::FOLDER);
        $names = [];
        foreach ($answers as $stored => [$size, $md5, $sha256]) {
            $name = $signed ? $sha256 : $md5;
            $names[$stored] = $name;
            clearstatcache();
            if (is_file($this->path($name)) && filesize($this->path($name)) === $size) {
                continue;
            }
            // Another name first, so that no reader ever meets a part under the content name.
            $partial = "$folder/.$name." . bin2hex(random_bytes(4));
            $input = @fopen($this->data->path($stored), 'rb');
            $output = @fopen($partial, 'xb');
            $copied = $input !== false && $output !== false
                && stream_copy_to_stream($input, $output, null, $prefixLength) === $size;
            if ($input !== false) {
                fclose($input);
            }
            if ($output !== false) {
                fclose($output);
            }
            if (!$copied || !rename($partial, $this->path($name))) {
                @unlink($partial);
                throw new \RuntimeException("cannot store the content of $stored");
            }
        }
        return $names;
    }

    /**
     * Replaces the names that the database knows with $names (stored path => content name), in
     * the caller's transaction.
     *
     * @param array<string, string> $names
     */
    public function record(array $names): void
    {
        $this->db->exec('DELETE FROM content_names');
        $insert = $this->db->prepare('INSERT INTO content_names (stored, name) VALUES (?, ?)');
        foreach ($names as $stored => $name) {
            $insert->execute([$stored, $name]);
        }
    }

    /** Removes every content file that $names does not name (leftovers of earlier lists). */
    public function prune(array $names): void
    {
        $kept = array_flip($names);
        foreach (scandir($this->data->folder(self::FOLDER)) ?: [] as $entry) {
            if ($entry !== '.' && $entry !== '..' && !isset($kept[$entry])) {
                @unlink($this->path($entry));
            }
        }
    }

    /** The content name of a stored answer of the published list, or null. */
    public function nameOf(string $stored): ?string
    {
        $query = $this->db->prepare('SELECT name FROM content_names WHERE stored = ?');
        $query->execute([$stored]);
        $name = $query->fetchColumn();
        return is_string($name) ? $name : null;
    }
}
