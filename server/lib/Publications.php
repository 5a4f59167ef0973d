<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * Files handed out by URL: the newer updater of each platform with its minisign signature, and the
 * user manual; and the signed document of the list. Beside those that every device gets, a staged
 * publication keeps its own (a newer updater, the staged list's document) in a table of its own.
 */
final class Publications
{
    /** The Windows updater's kind, under which every updater was published before there were two. */
    public const UPDATER = 'updater';
    public const MANUAL = 'manual';
    public const SIGNATURE_SUFFIX = '.minisig';
    /** The platform of every updater in the field that does not name its own. */
    public const DEFAULT_PLATFORM = 'windows-x86_64';
    /** The kind of published file that holds each platform's updater (a kind has 16 characters at most). */
    public const UPDATER_KINDS = [
        'windows-x86_64' => self::UPDATER,
        'linux-x86_64' => 'updater-linux',
    ];

    /** The kind of updater to offer a device whose check names $platform (null: none named). */
    public static function updaterKind(?string $platform): ?string
    {
        return self::UPDATER_KINDS[$platform ?? self::DEFAULT_PLATFORM] ?? null;
    }

    /** Whether $kind is one that devices may fetch by URL. */
    public static function isDownloadKind(string $kind): bool
    {
        return $kind === self::MANUAL || in_array($kind, self::UPDATER_KINDS, true);
    }

    private const FLEET_TABLE = 'published';
    private const STAGED_TABLE = 'staged_published';
    private readonly string $table;

    /** $staged: the files of staged publications, else those that every device gets. */
    public function __construct(private readonly PDO $db, private readonly DataDir $data, private readonly bool $staged = false)
    {
        $this->table = $staged ? self::STAGED_TABLE : self::FLEET_TABLE;
    }

    /**
     * $kind is one of UPDATER_KINDS; $devicesKey is the minisign public key line that the devices
     * check new updaters with. With $plan the updater is staged: offered to a share of its
     * platform's updaters while the others keep the one offered before, which must be older.
     */
    public function publishUpdater(string $kind, int $version, string $file, ?string $signature, string $devicesKey,
        ?RolloutPlan $plan = null): void
    {
        if ($version <= 0) {
            throw new \InvalidArgumentException('the version is a positive integer');
        }
        PublishingRules::enforce(PublishingRules::updaterProblem($file, $signature, $devicesKey));
        $fleet = (new self($this->db, $this->data))->find($kind);
        if ($plan !== null && $fleet !== null && $version <= $fleet['version']) {
            throw new \InvalidArgumentException("a staged updater must be newer than the offered version {$fleet['version']}");
        }
        (new self($this->db, $this->data, $plan !== null))->publish($kind, $version, $file, $signature,
            static function (PDO $db) use ($kind, $version, $file, $plan): void {
                (new Releases($db))->add($kind, "$version " . basename($file), $version, $plan);
                if ($plan === null) {
                    $db->prepare('DELETE FROM ' . self::STAGED_TABLE . ' WHERE kind = ?')->execute([$kind]);
                }
            });
    }

    public function publishManual(string $file): void
    {
        if (!str_ends_with(strtolower($file), '.pdf')) {
            throw new \InvalidArgumentException('the manual is a file named *.pdf');
        }
        $this->publish(self::MANUAL, 0, $file, null);
    }

    /** Offers no file of $kind any more, staged or not. */
    public function withdraw(string $kind): void
    {
        $this->db->beginTransaction();
        foreach ([self::FLEET_TABLE, self::STAGED_TABLE] as $table) {
            $this->db->prepare("DELETE FROM $table WHERE kind = ?")->execute([$kind]);
        }
        (new Releases($this->db))->withdraw($kind);
        $this->db->commit();
        $this->removeUnpublished();
    }

    /** @return array{name: string, version: int, stored: string, signature: ?string}|null */
    public function find(string $kind): ?array
    {
        $query = $this->db->prepare("SELECT name, version, stored, signature FROM $this->table WHERE kind = ?");
        $query->execute([$kind]);
        $row = $query->fetch();
        if ($row === false) {
            return null;
        }
        $row['version'] = (int) $row['version'];
        return $row;
    }

    /** Removes the row of $kind, in the caller's transaction; its files go at the next clean-up. */
    public function forget(string $kind): void
    {
        $this->db->prepare("DELETE FROM $this->table WHERE kind = ?")->execute([$kind]);
    }

    /** Records a stored file of $kind, in the caller's transaction, in place of the one before. */
    public function record(string $kind, string $name, int $version, string $stored, ?string $signature): void
    {
        $this->forget($kind);
        $this->db->prepare("INSERT INTO $this->table (kind, name, version, stored, signature) VALUES (?, ?, ?, ?, ?)")
            ->execute([$kind, $name, $version, $stored, $signature]);
    }

    /**
     * The staged file of $kind becomes the one every device gets (none, when none was staged), in
     * the caller's transaction.
     */
    public function promoteStaged(string $kind): void
    {
        $this->db->prepare('DELETE FROM ' . self::FLEET_TABLE . ' WHERE kind = ?')->execute([$kind]);
        $this->db->prepare('INSERT INTO ' . self::FLEET_TABLE . ' (kind, name, version, stored, signature)
            SELECT kind, name, version, stored, signature FROM ' . self::STAGED_TABLE . ' WHERE kind = ?')->execute([$kind]);
        $this->db->prepare('DELETE FROM ' . self::STAGED_TABLE . ' WHERE kind = ?')->execute([$kind]);
    }

    /** Removes the stored files that no publication names any more. */
    public function removeUnpublished(): void
    {
        $kept = [];
        foreach ([self::FLEET_TABLE, self::STAGED_TABLE] as $table) {
            foreach ($this->db->query("SELECT stored FROM $table")->fetchAll(PDO::FETCH_COLUMN) as $stored) {
                $kept[dirname((string) $stored)] = true;
            }
        }
        foreach (glob($this->data->path('published/*/*'), GLOB_ONLYDIR) ?: [] as $folder) {
            if (!isset($kept['published/' . basename(dirname($folder)) . '/' . basename($folder)])) {
                Files::removeTree($folder);
            }
        }
    }

    /**
     * Copies $file (and its signature) into the data folder as the file of $kind; $inTransaction
     * records what else the publication changes, in the same transaction.
     *
     * @param (callable(PDO): void)|null $inTransaction
     */
    private function publish(string $kind, int $version, string $file, ?string $signature, ?callable $inTransaction = null): void
    {
        $name = basename($file);
        if (!is_file($file)) {
            throw new \InvalidArgumentException("$file is not a file");
        }
        if (!SafeName::isDownloadName($name) || str_ends_with($name, self::SIGNATURE_SUFFIX)) {
            throw new \InvalidArgumentException(
                "$name: a published name is at most 100 of A-Z a-z 0-9 . _ - and does not end in " . self::SIGNATURE_SUFFIX);
        }
        $folder = 'published/' . ($this->staged ? 'staged-' : '') . "$kind/" . gmdate('YmdHis') . '-' . bin2hex(random_bytes(4));
        $this->data->folder($folder);
        $stored = "$folder/$name";
        $storedSignature = $signature === null ? null : $stored . self::SIGNATURE_SUFFIX;
        if (!copy($file, $this->data->path($stored))
            || ($signature !== null && !copy($signature, $this->data->path($storedSignature)))) {
            Files::removeTree($this->data->path($folder));
            throw new \RuntimeException("cannot copy $file into the data folder");
        }
        $this->db->beginTransaction();
        try {
            if ($inTransaction !== null) {
                $inTransaction($this->db);
            }
            $this->record($kind, $name, $version, $stored, $storedSignature);
            $this->db->commit();
        } catch (\Throwable $e) {
            $this->db->rollBack();
            Files::removeTree($this->data->path($folder));
            throw $e;
        }
        $this->removeUnpublished();
    }
}
