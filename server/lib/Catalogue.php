<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * The software files that every card must hold. Publishing copies a folder into the data folder,
 * so the list keeps describing exactly the bytes that get.php serves. Each copy is stored as the
 * whole answer to its file request, "BF" and the file's bytes, so that a web server in front can
 * send it as it is (X-Accel-Redirect) and PHP never copies file bytes. Each file large enough gets
 * its block index beside it (BlockIndex), in the same folder of the publication, so that an index
 * is served only with the list it was made for.
 */
final class Catalogue
{
    public const MANIFEST = 'manifest.tsv';
    public const ANSWER_PREFIX = 'BF';
    /** The signed document's name in the data folder and its kind among the publications. */
    public const DOCUMENT = 'catalogue.txt';
    public const SIGNED = 'catalogue';
    /** The list every device gets, and the list of a staged publication beside it. */
    private const FLEET_TABLE = 'catalogue';
    private const STAGED_TABLE = 'staged_catalogue';
    private const CHUNK = 1048576;
    private const RECORD_NAME = 248;
    private const RECORD_VERSION = 15;

    public function __construct(private readonly PDO $db, private readonly DataDir $data)
    {
    }

    /**
     * Replaces the catalogue with every regular file below $folder; returns the number of files.
     * With $document, the maker's signed description of the folder (SignedCatalogue, its signature
     * beside it as DOCUMENT.minisig), the files are published only when the document verifies with
     * the devices' key, has not expired, is not older than the one published and describes exactly
     * the bytes copied; it is then served to devices. Without one, no document is served.
     * With $plan the folder becomes a staged publication, offered to a share of the fleet while
     * the others keep the catalogue; its document's serial must then be higher than the
     * catalogue's. Without one it replaces the catalogue and any staged publication.
     */
    public function publish(string $folder, ?string $document = null, ?RolloutPlan $plan = null): int
    {
        [$sources, $manifest] = self::sources($folder);
        $fleetSerial = $this->signedDocument()['version'] ?? null;
        $stagedSerial = $this->signedDocument(true)['version'] ?? null;
        if ($plan !== null && $this->entries() === []) {
            throw new \InvalidArgumentException('nothing is published yet for the rest of the fleet: publish without --rollout first');
        }
        // Devices that took the staged document refuse a lower serial.
        $publishedSerial = $plan === null && $stagedSerial !== null ? max($stagedSerial, $fleetSerial ?? 0) : $fleetSerial;
        $table = $plan === null ? self::FLEET_TABLE : self::STAGED_TABLE;

        $contents = new ContentStore($this->db, $this->data);
        $generation = gmdate('YmdHis') . '-' . bin2hex(random_bytes(4));
        $target = $this->data->folder("catalogue/$generation");
        try {
            $rows = [];
            $described = [];
            $answers = [];
            foreach ($sources as $name => $source) {
                $stored = 'catalogue/' . $generation . '/' . count($rows);
                [$size, $md5, $sha256] = $answers[$stored] = self::storeAnswer($source, $this->data->path($stored));
                if (BlockIndex::blockSize($size) !== null) {
                    BlockIndex::make($this->data->path($stored), self::ANSWER_PREFIX, $size,
                        $this->data->path(BlockIndex::storedName($stored)));
                }
                [$versioned, $version] = $manifest[$name] ?? [0, ''];
                $rows[] = [count($rows), $name, $size, $version, $versioned, $md5, $stored];
                $described[$name] = [$size, $sha256, $md5, $versioned, $version];
            }
            $signed = null;
            if ($document !== null) {
                $signature = $document . Publications::SIGNATURE_SUFFIX;
                PublishingRules::enforce(SignedCatalogue::problem($document, $signature, SignedCatalogue::devicesKey(),
                    $described, $publishedSerial));
                $serial = SignedCatalogue::parse((string) file_get_contents($document))['serial'];
                if ($plan !== null && $fleetSerial !== null && $serial <= $fleetSerial) {
                    PublishingRules::enforce("$document has serial $serial: a staged document's serial must be higher "
                        . "than the $fleetSerial of the list that the rest of the fleet keeps");
                }
                $signed = [$serial,
                    "catalogue/$generation/" . self::DOCUMENT, "catalogue/$generation/" . self::DOCUMENT
                    . Publications::SIGNATURE_SUFFIX];
                if (!copy($document, $this->data->path($signed[1])) || !copy($signature, $this->data->path($signed[2]))) {
                    throw new \RuntimeException("cannot copy $document into the data folder");
                }
            }
            // The same bytes under their content names, for signed links.
            $contentNames = $contents->store($answers, strlen(self::ANSWER_PREFIX), $signed !== null);
            $this->db->beginTransaction();
            $contents->record($contentNames);
            (new Releases($this->db))->add(Releases::LIST, basename((string) realpath($folder)), 0, $plan);
            $this->db->exec("DELETE FROM $table");
            $insert = $this->db->prepare("INSERT INTO $table (position, name, size, version, versioned, md5, stored)
                VALUES (?, ?, ?, ?, ?, ?, ?)");
            foreach ($rows as $row) {
                $insert->execute($row);
            }
            $documents = new Publications($this->db, $this->data, $plan !== null);
            $documents->forget(self::SIGNED);
            if ($signed !== null) {
                $documents->record(self::SIGNED, self::DOCUMENT, $signed[0], $signed[1], $signed[2]);
            }
            if ($plan === null) {
                $this->db->exec('DELETE FROM ' . self::STAGED_TABLE);
                (new Publications($this->db, $this->data, true))->forget(self::SIGNED);
            }
            $this->db->commit();
        } catch (\Throwable $e) {
            if ($this->db->inTransaction()) {
                $this->db->rollBack();
            }
            Files::removeTree($target);
            throw $e;
        }
        $this->removeUnlisted();
        $contents->prune($this->listedStored());
        return count($rows);
    }

    /**
     * The staged list becomes the catalogue, with its document, in the caller's transaction: what
     * completing its rollout does.
     */
    public function promoteStaged(): void
    {
        $this->db->exec('DELETE FROM ' . self::FLEET_TABLE);
        $this->db->exec('INSERT INTO ' . self::FLEET_TABLE . ' (position, name, size, version, versioned, md5, stored)
            SELECT position, name, size, version, versioned, md5, stored FROM ' . self::STAGED_TABLE);
        $this->db->exec('DELETE FROM ' . self::STAGED_TABLE);
        (new Publications($this->db, $this->data))->promoteStaged(self::SIGNED);
    }

    /**
     * The stored answers of the lists served: the fleet's and the staged one's.
     *
     * @return list<string>
     */
    private function listedStored(): array
    {
        $stored = [];
        foreach ([self::FLEET_TABLE, self::STAGED_TABLE] as $table) {
            foreach ($this->db->query("SELECT stored FROM $table")->fetchAll(PDO::FETCH_COLUMN) as $answer) {
                $stored[] = (string) $answer;
            }
        }
        return $stored;
    }

    /** Removes the stored generations that neither list nor document names any more. */
    public function removeUnlisted(): void
    {
        $kept = [];
        foreach ($this->listedStored() as $stored) {
            $kept[dirname($stored)] = true;
        }
        foreach ([false, true] as $staged) {
            $stored = $this->signedDocument($staged)['stored'] ?? null;
            if ($stored !== null) {
                $kept[dirname($stored)] = true;
            }
        }
        foreach (glob($this->data->path('catalogue/*'), GLOB_ONLYDIR) ?: [] as $folder) {
            if (!isset($kept['catalogue/' . basename($folder)])) {
                Files::removeTree($folder);
            }
        }
    }

    /**
     * The signed document served with the catalogue (or with the staged list): its serial as
     * version, its stored path and that of its signature; null when the list was published
     * without one.
     *
     * @return array{name: string, version: int, stored: string, signature: ?string}|null
     */
    public function signedDocument(bool $staged = false): ?array
    {
        return (new Publications($this->db, $this->data, $staged))->find(self::SIGNED);
    }

    /**
     * The document that describes $folder as publish() would list it, for the maker to sign.
     */
    public static function describe(string $folder, int $serial, int $expiresAt): string
    {
        [$sources, $manifest] = self::sources($folder);
        $entries = [];
        foreach ($sources as $name => $source) {
            [$size, $md5, $sha256] = self::digests($source);
            PublishingRules::enforce(PublishingRules::fileSizeProblem($source, $size));
            [$versioned, $version] = $manifest[$name] ?? [0, ''];
            $entries[$name] = [$size, $sha256, $md5, $versioned, $version];
        }
        return SignedCatalogue::document($entries, $serial, $expiresAt);
    }

    /**
     * The files below $folder by card name, and its manifest; refused as publish() refuses them.
     *
     * @return array{array<string, string>, array<string, array{int, string}>}
     */
    private static function sources(string $folder): array
    {
        $root = realpath($folder);
        if ($root === false || !is_dir($root)) {
            throw new \InvalidArgumentException("$folder is not a folder");
        }
        $manifest = is_file("$root/" . self::MANIFEST) ? self::readManifest("$root/" . self::MANIFEST) : [];
        $sources = self::collect($root, PublishingRules::load());
        foreach (array_keys($manifest) as $name) {
            if (!isset($sources[$name])) {
                throw new \InvalidArgumentException(self::MANIFEST . " names $name, which is not a file of $folder");
            }
        }
        return [$sources, $manifest];
    }

    /**
     * The size, MD5 and SHA-256 of a file's bytes, read once.
     *
     * @return array{int, string, string}
     */
    private static function digests(string $source): array
    {
        $input = @fopen($source, 'rb');
        if ($input === false) {
            throw new \RuntimeException("cannot read $source");
        }
        try {
            return self::copyDigesting($input, null, $source);
        } finally {
            fclose($input);
        }
    }

    /**
     * Reads $input to its end, writing each piece to $output when one is given; returns the size,
     * MD5 and SHA-256 of the bytes read.
     *
     * @param resource $input
     * @param resource|null $output
     * @return array{int, string, string}
     */
    private static function copyDigesting($input, $output, string $source): array
    {
        $md5 = hash_init('md5');
        $sha256 = hash_init('sha256');
        $size = 0;
        while (!feof($input)) {
            $chunk = fread($input, self::CHUNK);
            if ($chunk === false || ($output !== null && fwrite($output, $chunk) !== strlen($chunk))) {
                throw new \RuntimeException("cannot copy $source");
            }
            hash_update($md5, $chunk);
            hash_update($sha256, $chunk);
            $size += strlen($chunk);
        }
        return [$size, hash_final($md5), hash_final($sha256)];
    }

    /**
     * Writes ANSWER_PREFIX and the bytes of $source to $target; returns the size, MD5 and SHA-256
     * of the bytes copied, so the list describes what is served even if $source changes meanwhile.
     *
     * @return array{int, string, string}
     */
    private static function storeAnswer(string $source, string $target): array
    {
        $input = @fopen($source, 'rb');
        $output = @fopen($target, 'xb');
        try {
            if ($input === false || $output === false || fwrite($output, self::ANSWER_PREFIX) !== 2) {
                throw new \RuntimeException("cannot copy $source");
            }
            [$size, $md5, $sha256] = self::copyDigesting($input, $output, $source);
            PublishingRules::enforce(PublishingRules::fileSizeProblem($source, $size));
            return [$size, $md5, $sha256];
        } finally {
            if ($input !== false) {
                fclose($input);
            }
            if ($output !== false) {
                fclose($output);
            }
        }
    }

    /**
     * The catalogue's entries, or the staged list's.
     *
     * @return list<array{name: string, size: int, version: string, versioned: int, md5: string, stored: string}>
     */
    public function entries(bool $staged = false): array
    {
        $table = $staged ? self::STAGED_TABLE : self::FLEET_TABLE;
        $rows = $this->db->query("SELECT name, size, version, versioned, md5, stored FROM $table ORDER BY position")
            ->fetchAll();
        return array_map(static fn(array $row): array => [
            'name' => $row['name'],
            'size' => (int) $row['size'],
            'version' => $row['version'],
            'versioned' => (int) $row['versioned'],
            'md5' => $row['md5'],
            'stored' => $row['stored'],
        ], $rows);
    }

    /** The update check's file list answer: "L", a spare byte, N big-endian, N records of 284 bytes. */
    public static function listAnswer(array $entries): string
    {
        $answer = "L\0" . pack('n', count($entries));
        foreach ($entries as $entry) {
            $answer .= str_pad($entry['name'], self::RECORD_NAME, "\0")
                . pack('N', $entry['size'])
                . str_pad($entry['version'], self::RECORD_VERSION, "\0")
                . chr($entry['versioned'])
                . hex2bin($entry['md5']);
        }
        return $answer;
    }

    /**
     * Card name ("\" between folders) => source path of every regular file below $root, sorted by
     * name so that the list order is the same on every publish.
     *
     * @return array<string, string>
     */
    private static function collect(string $root, PublishingRules $rules): array
    {
        $files = [];
        $walk = new \RecursiveIteratorIterator(
            new \RecursiveDirectoryIterator($root, \FilesystemIterator::SKIP_DOTS | \FilesystemIterator::CURRENT_AS_FILEINFO));
        foreach ($walk as $file) {
            if (!$file->isFile()) {
                continue;
            }
            $relative = substr($file->getPathname(), strlen($root) + 1);
            if ($relative === self::MANIFEST) {
                continue;
            }
            if (str_contains($relative, '\\')) {
                throw new \InvalidArgumentException("$relative: a name on the card cannot hold \"\\\"");
            }
            $name = str_replace('/', '\\', $relative);
            if (!SafeName::isUtf8($name) || strlen($name) >= self::RECORD_NAME) {
                throw new \InvalidArgumentException("$relative: a name on the card is UTF-8 of at most 247 bytes");
            }
            PublishingRules::enforce($rules->cardNameProblem($name));
            PublishingRules::enforce(PublishingRules::fileSizeProblem($relative, $file->getSize()));
            $files[$name] = $file->getPathname();
        }
        PublishingRules::enforce(PublishingRules::entryCountProblem(count($files)));
        ksort($files, SORT_STRING);
        PublishingRules::enforce(PublishingRules::pairProblem(array_keys($files)));
        return $files;
    }

    /**
     * Lines "path<TAB>versioned<TAB>version"; the path may use "\" or "/" between folders.
     *
     * @return array<string, array{int, string}> card name => [versioned, version]
     */
    private static function readManifest(string $path): array
    {
        $text = file_get_contents($path);
        if ($text === false) {
            throw new \RuntimeException("cannot read $path");
        }
        $manifest = [];
        $text = str_starts_with($text, "\u{FEFF}") ? substr($text, 3) : $text;
        foreach (explode("\n", $text) as $index => $line) {
            $line = rtrim($line, "\r");
            if (trim($line) === '') {
                continue;
            }
            $where = self::MANIFEST . ' line ' . ($index + 1);
            $fields = explode("\t", $line);
            if (count($fields) < 2 || count($fields) > 3) {
                throw new \InvalidArgumentException("$where: expected path, versioned and version separated by tabs");
            }
            $name = str_replace('/', '\\', $fields[0]);
            $version = $fields[2] ?? '';
            if ($fields[1] !== '0' && $fields[1] !== '1') {
                throw new \InvalidArgumentException("$where: versioned is 0 or 1");
            }
            if (strlen($version) > self::RECORD_VERSION || !SafeName::isUtf8($version)) {
                throw new \InvalidArgumentException("$where: the version is UTF-8 text of at most 15 bytes");
            }
            if (isset($manifest[$name])) {
                throw new \InvalidArgumentException("$where: $fields[0] is listed twice");
            }
            $manifest[$name] = [(int) $fields[1], $version];
        }
        return $manifest;
    }
}
