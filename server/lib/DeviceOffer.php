<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * What a device whose credentials passed is offered: the list (and its signed document) of the
 * staged publication when the device is in its rollout, else the catalogue; and the same for its
 * platform's newer updater.
 */
final class DeviceOffer
{
    private readonly Releases $releases;
    /** @var array<string, array{current: ?array, staged: ?array}> */
    private readonly array $tracks;

    public function __construct(private readonly PDO $db, private readonly DataDir $data, private readonly string $serial)
    {
        $this->releases = new Releases($db);
        $this->tracks = $this->releases->inForce();
    }

    /**
     * The list for the device: its entries, the signed document that describes them (or null) and
     * the release it belongs to (null for a list published before releases were kept).
     *
     * @return array{entries: list<array>, document: ?array, release: ?int}
     */
    public function fileList(): array
    {
        $staged = $this->stagedFor(Releases::LIST);
        $catalogue = new Catalogue($this->db, $this->data);
        return ['entries' => $catalogue->entries($staged !== null), 'document' => $catalogue->signedDocument($staged !== null),
            'release' => $staged['id'] ?? $this->tracks[Releases::LIST]['current']['id'] ?? null];
    }

    /**
     * The newer updater of $kind for the device: the published file, its release and whether it is
     * the staged one; null when none is offered.
     *
     * @return array{file: array, release: ?int, staged: bool}|null
     */
    public function updater(string $kind): ?array
    {
        $staged = $this->stagedFor($kind);
        $file = $staged === null ? null : (new Publications($this->db, $this->data, true))->find($kind);
        if ($file === null) {
            $staged = null;
            $file = (new Publications($this->db, $this->data))->find($kind);
        }
        if ($file === null) {
            return null;
        }
        return ['file' => $file, 'release' => $staged['id'] ?? $this->tracks[$kind]['current']['id'] ?? null,
            'staged' => $staged !== null];
    }

    /**
     * The release of the updater of $kind that the device runs at $version, when it was offered to
     * it: the passes of that updater count for its rollout too.
     */
    public function runningUpdater(string $kind, int $version): ?int
    {
        foreach ($this->tracks[$kind] ?? [] as $release) {
            if ($release !== null && $release['version'] === $version && $this->releases->wasOffered($release['id'], $this->serial)) {
                return $release['id'];
            }
        }
        return null;
    }

    public function noteOffer(?int $release): void
    {
        if ($release !== null) {
            $this->releases->noteOffer($release, $this->serial);
        }
    }

    private function stagedFor(string $track): ?array
    {
        $staged = $this->tracks[$track]['staged'] ?? null;
        return $staged !== null && $this->releases->offersStaged($staged, $this->serial) ? $staged : null;
    }
}
