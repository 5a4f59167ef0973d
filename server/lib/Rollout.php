<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * What the operators do with the staged publication of a track, from `qtr-admin rollout` and from
 * the page alike: widen its share (never narrow it), pause it, halt it, or complete it.
 */
final class Rollout
{
    /** The tracks that can be steered, by the name the operators give them. */
    public const TRACKS = [
        'list' => Releases::LIST,
        'windows-x86_64' => Publications::UPDATER,
        'linux-x86_64' => 'updater-linux',
    ];

    private readonly Releases $releases;

    public function __construct(private readonly PDO $db, private readonly DataDir $data)
    {
        $this->releases = new Releases($db);
    }

    /** Offers the staged publication to $share (hundredths of a percent), going on after a pause. */
    public function widen(string $track, int $share): array
    {
        $staged = $this->staged($track, [Releases::STAGED, Releases::PAUSED]);
        if ($share < $staged['share']) {
            throw new \InvalidArgumentException('a rollout only widens: publication ' . $staged['id'] . ' is offered to '
                . RolloutShare::percent($staged['share']) . ' %');
        }
        $this->releases->change($staged['id'], Releases::STAGED, $share);
        return $this->staged($track, Releases::IN_FORCE);
    }

    /** Offers the staged publication to no device that has not taken it. */
    public function pause(string $track): array
    {
        $staged = $this->staged($track, [Releases::STAGED, Releases::PAUSED]);
        $this->releases->change($staged['id'], Releases::PAUSED, $staged['share']);
        return $this->staged($track, Releases::IN_FORCE);
    }

    /** Stops offering the staged publication for good; $by names who did. */
    public function halt(string $track, string $by): array
    {
        $staged = $this->staged($track, [Releases::STAGED, Releases::PAUSED]);
        $this->releases->change($staged['id'], Releases::HALTED, $staged['share'], $by);
        return $this->staged($track, Releases::IN_FORCE);
    }

    /** Makes the staged publication the one every device gets. */
    public function complete(string $track): array
    {
        $staged = $this->staged($track, Releases::IN_FORCE);
        $this->db->beginTransaction();
        try {
            $this->releases->complete($staged);
            if ($track === Releases::LIST) {
                (new Catalogue($this->db, $this->data))->promoteStaged();
            } else {
                (new Publications($this->db, $this->data))->promoteStaged($track);
            }
            $this->db->commit();
        } catch (\Throwable $e) {
            $this->db->rollBack();
            throw $e;
        }
        $track === Releases::LIST ? (new Catalogue($this->db, $this->data))->removeUnlisted()
            : (new Publications($this->db, $this->data))->removeUnpublished();
        return $this->releases->current($track);
    }

    /**
     * Gives the list and the updaters that were published before releases were kept a release of
     * their own, so that their passes count too: what `qtr-admin migrate` does after an upgrade.
     */
    public function adoptEarlierPublications(): void
    {
        $tracks = $this->releases->inForce();
        $this->db->beginTransaction();
        if (!isset($tracks[Releases::LIST]) && (new Catalogue($this->db, $this->data))->entries() !== []) {
            $this->releases->add(Releases::LIST, '(published before)', 0, null);
        }
        foreach (self::TRACKS as $track) {
            $file = $track === Releases::LIST ? null : (new Publications($this->db, $this->data))->find($track);
            if ($file !== null && !isset($tracks[$track])) {
                $this->releases->add($track, $file['version'] . ' ' . $file['name'], $file['version'], null);
            }
        }
        $this->db->commit();
    }

    /**
     * The staged publication of $track in one of $states; refused, saying why, otherwise.
     *
     * @param list<string> $states
     */
    private function staged(string $track, array $states): array
    {
        $staged = $this->releases->staged($track)
            ?? throw new \InvalidArgumentException('no staged publication to steer: publish one with --rollout PERCENT');
        if (!in_array($staged['state'], $states, true)) {
            throw new \InvalidArgumentException("publication {$staged['id']} is {$staged['state']}: "
                . 'publish again to roll out another');
        }
        return $staged;
    }
}
