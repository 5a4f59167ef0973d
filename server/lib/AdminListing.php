<?php

declare(strict_types=1);

namespace Qtr5800;

/** What qtr-admin prints as tab-separated lines: the publications under a header line, and the cells of any line. */
final class AdminListing
{
    private function __construct()
    {
    }

    /** The publications, one line each. @param list<array> $releases */
    public static function print(Releases $all, array $releases): void
    {
        $counts = $all->counts(array_column($releases, 'id'));
        echo "number\ttrack\twhat\tstate\tshare\toffered\tcomplete\tfailed\tunknown\tpublished\tthreshold\thalted\n";
        foreach ($releases as $release) {
            echo self::line($release, $counts[$release['id']]);
        }
    }

    /** One line: the publication with its rollout and the outcomes of its passes. */
    private static function line(array $release, array $counts): string
    {
        $texts = AdminTexts::english();
        $failed = implode(',', array_map(static fn(int $code, int $devices): string => "$code:$devices",
            array_keys($counts['codes']), $counts['codes']));
        return implode("\t", array_map([self::class, 'cell'], [(string) $release['id'],
            (string) array_search($release['track'], Rollout::TRACKS, true), $release['label'], $release['state'],
            RolloutShare::percent($release['share']), (string) $counts['offered'], (string) $counts['complete'], $failed,
            (string) $counts['unknown'], gmdate('Y-m-d\\TH:i:s\\Z', $release['published_at']), $texts->threshold($release),
            $texts->halt($release)])) . "\n";
    }

    /** Escapes what would break a tab-separated line, so values stay data. */
    public static function cell(?string $value): string
    {
        return strtr($value ?? '', ["\\" => '\\\\', "\t" => '\\t', "\n" => '\\n', "\r" => '\\r']);
    }
}
