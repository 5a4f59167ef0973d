<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * Files handed out by URL: the newer updater of each platform with its minisign signature, and the
 * user manual.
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

    public function __construct(private readonly PDO $db, private readonly DataDir $data)
    {
    }

    /**
     * $kind is one of UPDATER_KINDS; $devicesKey is the minisign public key line that the devices
     * check new updaters with.
     */
    public function publishUpdater(string $kind, int $version, string $file, ?string $signature, string $devicesKey): void
    {
        if ($version <= 0) {
            throw new \InvalidArgumentException('the version is a positive integer');
        }
        PublishingRules::enforce(PublishingRules::updaterProblem($file, $signature, $devicesKey));
        $this->publish($kind, $version, $file, $signature);
    }

    public function publishManual(string $file): void
    {
        if (!str_ends_with(strtolower($file), '.pdf')) {
            throw new \InvalidArgumentException('the manual is a file named *.pdf');
        }
        $this->publish(self::MANUAL, 0, $file, null);
    }

    public function withdraw(string $kind): void
    {
        $this->db->prepare('DELETE FROM published WHERE kind = ?')->execute([$kind]);
        Files::removeTree($this->data->path("published/$kind"));
    }

    /** @return array{name: string, version: int, stored: string, signature: ?string}|null */
    public function find(string $kind): ?array
    {
        $query = $this->db->prepare('SELECT name, version, stored, signature FROM published WHERE kind = ?');
        $query->execute([$kind]);
        $row = $query->fetch();
        if ($row === false) {
            return null;
        }
        $row['version'] = (int) $row['version'];
        return $row;
    }

    private function publish(string $kind, int $version, string $file, ?string $signature): void
    {
        $name = basename($file);
        if (!is_file($file)) {
            throw new \InvalidArgumentException("$file is not a file");
        }
        if (!SafeName::isDownloadName($name) || str_ends_with($name, self::SIGNATURE_SUFFIX)) {
            throw new \InvalidArgumentException(
                "$name: a published name is at most 100 of A-Z a-z 0-9 . _ - and does not end in " . self::SIGNATURE_SUFFIX);
        }
        $folder = "published/$kind/" . gmdate('YmdHis') . '-' . bin2hex(random_bytes(4));
        $this->data->folder($folder);
        $stored = "$folder/$name";
        $storedSignature = $signature === null ? null : $stored . self::SIGNATURE_SUFFIX;
        if (!copy($file, $this->data->path($stored))
            || ($signature !== null && !copy($signature, $this->data->path($storedSignature)))) {
            Files::removeTree($this->data->path($folder));
            throw new \RuntimeException("cannot copy $file into the data folder");
        }
        $this->db->beginTransaction();
        $this->db->prepare('DELETE FROM published WHERE kind = ?')->execute([$kind]);
        $this->db->prepare('INSERT INTO published (kind, name, version, stored, signature) VALUES (?, ?, ?, ?, ?)')
            ->execute([$kind, $name, $version, $stored, $storedSignature]);
        $this->db->commit();
        foreach (glob($this->data->path("published/$kind/*"), GLOB_ONLYDIR) ?: [] as $old) {
            if ($old !== $this->data->path($folder)) {
                Files::removeTree($old);
            }
        }
    }
}
