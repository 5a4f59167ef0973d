<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * The passes of the devices: one for each list a check sends, ended by the closing request, which
 * says how the pass ended on an updater that agreed to `report` (its command line's exit code).
 * A pass without such a report stays unknown: an old updater, or a run that never got to the end.
 */
final class PassReports
{
    /** Passes older than this are dropped now and then, so the table stays the size of the chart's window. */
    public const KEPT_SECONDS = 30 * 86400;
    /** One insert in this many drops the old passes. */
    private const PRUNE_ONE_IN = 100;
    /** How a pass ended, as the chart tells them apart. */
    public const COMPLETE = 'complete';
    public const FAILED = 'failed';
    public const STOPPED = 'stopped';
    public const UNKNOWN = 'unknown';

    /** @var \Closure(): int */
    private readonly \Closure $clock;

    public function __construct(private readonly PDO $db, ?\Closure $clock = null)
    {
        $this->clock = $clock ?? time(...);
    }

    /**
     * A CODE as the closing request carries it: a whole number from 0 to 255; null for anything
     * else, which leaves the pass unknown.
     */
    public static function code(?string $text): ?int
    {
        return $text !== null && preg_match('/^\d{1,3}$/', $text) === 1 && (int) $text <= 255 ? (int) $text : null;
    }

    /**
     * Notes a pass that begins with the list of release $list (null: a list published before
     * releases were kept) on the updater of release $updater (null: none the device was offered);
     * returns its id for the device's session.
     */
    public function begin(string $serial, ?int $list, ?int $updater): string
    {
        $id = bin2hex(random_bytes(16));
        $now = ($this->clock)();
        $this->db->prepare('INSERT INTO passes (id, serial, list_release, updater_release, started_at) VALUES (?, ?, ?, ?, ?)')
            ->execute([$id, $serial, $list, $updater, $now]);
        if (random_int(1, self::PRUNE_ONE_IN) === 1) {
            $this->db->prepare('DELETE FROM passes WHERE started_at < ?')->execute([$now - self::KEPT_SECONDS]);
        }
        return $id;
    }

    /**
     * Ends the pass $pass (its id, serial and releases, as begin() was told) with $code: the pass,
     * the device's last outcome for each release, and the release's failure threshold, which may
     * halt it now.
     *
     * @param array{id: string, serial: string, releases: list<int>} $pass
     */
    public function end(array $pass, int $code): void
    {
        $now = ($this->clock)();
        $this->db->beginTransaction();
        try {
            $this->db->prepare('UPDATE passes SET outcome = ?, reported_at = ? WHERE id = ? AND outcome IS NULL')
                ->execute([$code, $now, $pass['id']]);
            $update = $this->db->prepare('UPDATE release_devices SET outcome = ?, reported_at = ?
                WHERE release_id = ? AND serial = ?');
            $releases = new Releases($this->db, $this->clock);
            foreach ($pass['releases'] as $release) {
                $update->execute([$code, $now, $release, $pass['serial']]);
                $releases->haltByThreshold($release);
            }
            $this->db->commit();
        } catch (\Throwable $e) {
            $this->db->rollBack();
            throw $e;
        }
    }

    /** How a reported code counts: complete, failed, the owner's stop, or unknown without one. */
    public static function kind(?int $code): string
    {
        return match (true) {
            $code === null => self::UNKNOWN,
            $code === 0 => self::COMPLETE,
            in_array($code, Releases::OWNER_STOPS, true) => self::STOPPED,
            default => self::FAILED,
        };
    }

    /**
     * The passes begun in each of the last $hours hours, by how they ended, oldest hour first; the
     * hour is its first second (UTC).
     *
     * @return list<array{hour: int, complete: int, failed: int, stopped: int, unknown: int}>
     */
    public function perHour(int $hours): array
    {
        $first = intdiv(($this->clock)(), 3600) - $hours + 1;
        $rows = [];
        for ($hour = $first; $hour < $first + $hours; $hour++) {
            $rows[$hour] = ['hour' => $hour * 3600, self::COMPLETE => 0, self::FAILED => 0, self::STOPPED => 0,
                self::UNKNOWN => 0];
        }
        $query = $this->db->prepare('SELECT started_at / 3600 AS hour, outcome, COUNT(*) AS passes FROM passes
            WHERE started_at >= ? GROUP BY started_at / 3600, outcome');
        $query->execute([$first * 3600]);
        foreach ($query->fetchAll() as $row) {
            if (isset($rows[(int) $row['hour']])) {
                $rows[(int) $row['hour']][self::kind($row['outcome'] === null ? null : (int) $row['outcome'])]
                    += (int) $row['passes'];
            }
        }
        return array_values($rows);
    }

    /**
     * Per device: the last outcome it reported on a list and when, and the latest list whose pass
     * it reported complete.
     *
     * @return array<string, array{outcome: int, reported_at: int, held: ?string}>
     */
    public function devices(): array
    {
        $query = $this->db->prepare('SELECT d.serial, d.outcome, d.reported_at, r.id, r.label FROM release_devices d
            JOIN releases r ON r.id = d.release_id WHERE r.track = ? AND d.reported_at IS NOT NULL
            ORDER BY d.reported_at, r.id');
        $query->execute([Releases::LIST]);
        $devices = [];
        foreach ($query->fetchAll() as $row) {
            $held = $devices[$row['serial']]['held'] ?? null;
            $devices[$row['serial']] = ['outcome' => (int) $row['outcome'], 'reported_at' => (int) $row['reported_at'],
                'held' => (int) $row['outcome'] === 0 ? '#' . $row['id'] . ' ' . $row['label'] : $held];
        }
        return $devices;
    }
}
