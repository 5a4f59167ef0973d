<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * Every publication of a track (the file list, or a platform's newer updater) with its rollout.
 * A track has one current publication, which every device gets, and at most one staged one beside
 * it: offered to a share of the fleet (staged), to the devices that took it only (paused, halted),
 * until it becomes the current one (complete) or a later publication replaces it.
 */
final class Releases
{
    /** The track of the file list; a newer updater's track is its kind of published file. */
    public const LIST = 'list';
    public const STAGED = 'staged';
    public const PAUSED = 'paused';
    public const HALTED = 'halted';
    public const COMPLETE = 'complete';
    public const REPLACED = 'replaced';
    /** The states of a staged publication that is still in force. */
    public const IN_FORCE = [self::STAGED, self::PAUSED, self::HALTED];
    /** Who halted a release that its failure threshold halted (no operator's name holds brackets). */
    public const BY_THRESHOLD = '[threshold]';
    /** Exit codes of the owner's own stops (another run of the card, Ctrl+C, SIGTERM): no failed pass. */
    public const OWNER_STOPS = [10, 130, 143];

    /** @var \Closure(): int */
    private readonly \Closure $clock;

    public function __construct(private readonly PDO $db, ?\Closure $clock = null)
    {
        $this->clock = $clock ?? time(...);
    }

    /**
     * The current and the staged publication of each track that has one: what a check decides by.
     *
     * @return array<string, array{current: ?array, staged: ?array}>
     */
    public function inForce(): array
    {
        $states = implode(', ', array_map(static fn(string $state): string => "'$state'",
            [self::COMPLETE, ...self::IN_FORCE]));
        $tracks = [];
        foreach ($this->db->query("SELECT * FROM releases WHERE state IN ($states) ORDER BY id")->fetchAll() as $row) {
            $row = self::typed($row);
            $tracks[$row['track']] ??= ['current' => null, 'staged' => null];
            $tracks[$row['track']][$row['state'] === self::COMPLETE ? 'current' : 'staged'] = $row;
        }
        return $tracks;
    }

    public function current(string $track): ?array
    {
        return $this->inForce()[$track]['current'] ?? null;
    }

    public function staged(string $track): ?array
    {
        return $this->inForce()[$track]['staged'] ?? null;
    }

    /**
     * Records a publication of $track, in the caller's transaction: staged with $plan, else the
     * current one. It replaces the staged one of the track, and without a plan the current one too.
     * Refused while another staged publication is offered or paused: one at a time.
     */
    public function add(string $track, string $label, int $version, ?RolloutPlan $plan): int
    {
        $staged = $this->staged($track);
        if ($plan !== null && $staged !== null && $staged['state'] !== self::HALTED) {
            throw new \InvalidArgumentException("publication {$staged['id']} is still being rolled out: complete it, "
                . 'halt it, or publish without --rollout to replace it');
        }
        if ($plan !== null) {
            RolloutShare::key($this->db);
        }
        $now = ($this->clock)();
        $replaced = $plan === null ? [self::COMPLETE, ...self::IN_FORCE] : self::IN_FORCE;
        $marks = implode(', ', array_fill(0, count($replaced), '?'));
        $this->db->prepare("UPDATE releases SET state = ?, changed_at = ? WHERE track = ? AND state IN ($marks)")
            ->execute([self::REPLACED, $now, $track, ...$replaced]);
        $id = (int) $this->db->query('SELECT COALESCE(MAX(id), 0) + 1 FROM releases')->fetchColumn();
        $this->db->prepare('INSERT INTO releases (id, track, label, version, published_at, state, share, halt_at,
            halt_after, changed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)')
            ->execute([$id, $track, $label, $version, $now, $plan === null ? self::COMPLETE : self::STAGED,
                $plan?->share ?? RolloutShare::WHOLE, $plan?->haltAt, $plan?->haltAfter, $now]);
        return $id;
    }

    /** Ends the publications of $track that are in force, as a withdrawal does. */
    public function withdraw(string $track): void
    {
        $marks = implode(', ', array_fill(0, count(self::IN_FORCE) + 1, '?'));
        $this->db->prepare("UPDATE releases SET state = ?, changed_at = ? WHERE track = ? AND state IN ($marks)")
            ->execute([self::REPLACED, ($this->clock)(), $track, self::COMPLETE, ...self::IN_FORCE]);
    }

    /**
     * Whether the staged publication $staged goes to the device: to every device that it was
     * offered to while it is in force (a device that took a list keeps it), and while it is offered,
     * to the share. A halted updater goes to nobody: the devices that run it keep it anyway.
     */
    public function offersStaged(array $staged, string $serial): bool
    {
        if ($staged['state'] === self::HALTED && $staged['track'] !== self::LIST) {
            return false;
        }
        return $this->wasOffered($staged['id'], $serial) || ($staged['state'] === self::STAGED
            && RolloutShare::includes(RolloutShare::key($this->db), $serial, $staged['share']));
    }

    public function wasOffered(int $release, string $serial): bool
    {
        $query = $this->db->prepare('SELECT 1 FROM release_devices WHERE release_id = ? AND serial = ?');
        $query->execute([$release, $serial]);
        return $query->fetchColumn() !== false;
    }

    public function noteOffer(int $release, string $serial): void
    {
        $this->db->prepare('INSERT INTO release_devices (release_id, serial, offered_at) VALUES (?, ?, ?)
            ON CONFLICT (release_id, serial) DO NOTHING')->execute([$release, $serial, ($this->clock)()]);
    }

    /** The staged $release becomes the current one of its track, in the caller's transaction. */
    public function complete(array $release): void
    {
        $now = ($this->clock)();
        $this->db->prepare('UPDATE releases SET state = ?, changed_at = ? WHERE track = ? AND state = ?')
            ->execute([self::REPLACED, $now, $release['track'], self::COMPLETE]);
        $this->db->prepare('UPDATE releases SET state = ?, share = ?, changed_at = ? WHERE id = ?')
            ->execute([self::COMPLETE, RolloutShare::WHOLE, $now, $release['id']]);
    }

    /** Sets the state (and share) of a release, noting who halted it and, for the threshold, on what counts. */
    public function change(int $id, string $state, int $share, ?string $haltedBy = null, ?int $failed = null,
        ?int $reports = null): void
    {
        $now = ($this->clock)();
        $this->db->prepare('UPDATE releases SET state = ?, share = ?, changed_at = ?, halted_at = ?, halted_by = ?,
            halt_failed = ?, halt_reports = ? WHERE id = ?')
            ->execute([$state, $share, $now, $haltedBy === null ? null : $now, $haltedBy, $failed, $reports, $id]);
    }

    /**
     * Halts a staged or paused release by its threshold when, among at least halt_after devices
     * that reported, more than halt_at of them failed; true when it did.
     */
    public function haltByThreshold(int $id): bool
    {
        $query = $this->db->prepare('SELECT * FROM releases WHERE id = ?');
        $query->execute([$id]);
        $row = $query->fetch();
        if ($row === false || $row['halt_at'] === null || !in_array($row['state'], [self::STAGED, self::PAUSED], true)) {
            return false;
        }
        $row = self::typed($row);
        $counts = $this->counts([$id])[$id];
        $reports = $counts['offered'] - $counts['unknown'];
        if ($reports < $row['halt_after'] || $counts['failures'] * RolloutShare::WHOLE <= $row['halt_at'] * $reports) {
            return false;
        }
        // Two reports that meet halt it once.
        $now = ($this->clock)();
        $this->db->prepare('UPDATE releases SET state = ?, changed_at = ?, halted_at = ?, halted_by = ?, halt_failed = ?,
            halt_reports = ? WHERE id = ? AND state IN (?, ?)')
            ->execute([self::HALTED, $now, $now, self::BY_THRESHOLD, $counts['failures'], $reports, $id,
                self::STAGED, self::PAUSED]);
        return true;
    }

    /** @return list<array> the latest releases first, at most $limit */
    public function recent(int $limit): array
    {
        return array_map(self::typed(...),
            $this->db->query('SELECT * FROM releases ORDER BY id DESC LIMIT ' . max(1, $limit))->fetchAll());
    }

    /**
     * Per release: the devices it was offered to, those whose last report is a complete pass, those
     * that never reported, the failed passes (every code but 0 and the owner's stops) and every
     * other code reported with its count.
     *
     * @param list<int> $ids
     * @return array<int, array{offered: int, complete: int, unknown: int, failures: int, codes: array<int, int>}>
     */
    public function counts(array $ids): array
    {
        $counts = [];
        foreach ($ids as $id) {
            $counts[$id] = ['offered' => 0, 'complete' => 0, 'unknown' => 0, 'failures' => 0, 'codes' => []];
        }
        if ($ids === []) {
            return $counts;
        }
        $marks = implode(', ', array_fill(0, count($ids), '?'));
        $query = $this->db->prepare("SELECT release_id, outcome, COUNT(*) AS devices FROM release_devices
            WHERE release_id IN ($marks) GROUP BY release_id, outcome");
        $query->execute($ids);
        foreach ($query->fetchAll() as $row) {
            $entry = &$counts[(int) $row['release_id']];
            $devices = (int) $row['devices'];
            $entry['offered'] += $devices;
            if ($row['outcome'] === null) {
                $entry['unknown'] += $devices;
            } elseif ((int) $row['outcome'] === 0) {
                $entry['complete'] += $devices;
            } else {
                $entry['codes'][(int) $row['outcome']] = $devices;
                $entry['failures'] += in_array((int) $row['outcome'], self::OWNER_STOPS, true) ? 0 : $devices;
            }
            unset($entry);
        }
        foreach ($counts as &$entry) {
            ksort($entry['codes']);
        }
        return $counts;
    }

    private static function typed(array $row): array
    {
        foreach (['id', 'version', 'published_at', 'share', 'halt_at', 'halt_after', 'changed_at', 'halted_at',
            'halt_failed', 'halt_reports'] as $column) {
            $row[$column] = $row[$column] === null ? null : (int) $row[$column];
        }
        return $row;
    }
}
