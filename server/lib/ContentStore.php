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
     * Adds $names (stored path => content name) to the names that the database knows, in the
     * caller's transaction: a staged list's beside the list of the rest of the fleet.
     *
     * @param array<string, string> $names
     */
    public function record(array $names): void
    {
        $forget = $this->db->prepare('DELETE FROM content_names WHERE stored = ?');
        $insert = $this->db->prepare('INSERT INTO content_names (stored, name) VALUES (?, ?)');
        foreach ($names as $stored => $name) {
            $forget->execute([$stored]);
            $insert->execute([$stored, $name]);
        }
    }

    /**
     * Forgets the names of stored answers that no list holds any more ($listed, the stored paths
     * of the lists served), and removes every content file that no remaining name names.
     *
     * @param list<string> $listed
     */
    public function prune(array $listed): void
    {
        $listedSet = array_flip($listed);
        $forget = $this->db->prepare('DELETE FROM content_names WHERE stored = ?');
        $kept = [];
        foreach ($this->db->query('SELECT stored, name FROM content_names')->fetchAll(\PDO::FETCH_NUM) as [$stored, $name]) {
            if (isset($listedSet[$stored])) {
                $kept[$name] = true;
            } else {
                $forget->execute([$stored]);
            }
        }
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
