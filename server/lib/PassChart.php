<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The page's chart of passes per hour by how they ended: an SVG made here, one stacked bar an hour,
 * so that it reads without JavaScript and without any library.
 */
final class PassChart
{
    private const BAR = 10;
    private const HEIGHT = 180;
    private const LEFT = 48;
    private const TOP = 12;
    private const BOTTOM = 40;
    private const RIGHT = 12;
    /** How each kind of end is drawn, bottom first. */
    private const COLOURS = [
        PassReports::COMPLETE => '#2e7d32',
        PassReports::FAILED => '#c62828',
        PassReports::STOPPED => '#f9a825',
        PassReports::UNKNOWN => '#9e9e9e',
    ];

    private function __construct()
    {
    }

    /** @param list<array{hour: int, complete: int, failed: int, stopped: int, unknown: int}> $hours */
    public static function svg(array $hours, AdminTexts $texts, string $title): string
    {
        $most = max(1, ...array_map(static fn(array $hour): int => array_sum(array_intersect_key($hour, self::COLOURS)),
            $hours));
        $step = self::tickStep($most);
        $top = (int) ceil($most / $step) * $step;
        $width = self::LEFT + self::BAR * count($hours) + self::RIGHT;
        $height = self::TOP + self::HEIGHT + self::BOTTOM;
        $scale = self::HEIGHT / $top;
        $base = self::TOP + self::HEIGHT;
        $parts = [sprintf('<svg xmlns="http://www.w3.org/2000/svg" class="chart" width="%d" height="%d" viewBox="0 0 %d %d" '
            . 'role="img" aria-label="%s">', $width, $height + 24, $width, $height + 24, Html::text($title))];
        for ($tick = 0; $tick <= $top; $tick += $step) {
            $y = $base - $tick * $scale;
            $parts[] = sprintf('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#e0e0e0"/>'
                . '<text x="%d" y="%.1f" text-anchor="end" font-size="11">%d</text>',
                self::LEFT, $y, $width - self::RIGHT, $y, self::LEFT - 6, $y + 4, $tick);
        }
        foreach ($hours as $index => $hour) {
            $x = self::LEFT + $index * self::BAR;
            $y = $base;
            foreach (self::COLOURS as $kind => $colour) {
                if ($hour[$kind] === 0) {
                    continue;
                }
                $tall = $hour[$kind] * $scale;
                $y -= $tall;
                $parts[] = sprintf('<rect x="%d" y="%.1f" width="%d" height="%.1f" fill="%s"><title>%s %s: %d</title></rect>',
                    $x + 1, $y, self::BAR - 2, $tall, $colour, gmdate('Y-m-d H:00', $hour['hour']),
                    Html::text($texts->text($kind)), $hour[$kind]);
            }
            if (gmdate('H', $hour['hour']) === '00' || $index === 0) {
                $parts[] = sprintf('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#616161"/>'
                    . '<text x="%d" y="%d" font-size="11">%s</text>',
                    $x, $base, $x, $base + 6, $x, $base + 18, gmdate($index === 0 ? 'm-d H:00' : 'm-d', $hour['hour']));
            }
        }
        $parts[] = sprintf('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#616161"/>', self::LEFT, $base,
            $width - self::RIGHT, $base);
        $x = self::LEFT;
        foreach (self::COLOURS as $kind => $colour) {
            $label = Html::text($texts->text($kind));
            $parts[] = sprintf('<rect x="%d" y="%d" width="12" height="12" fill="%s"/><text x="%d" y="%d" font-size="12">%s</text>',
                $x, $height + 4, $colour, $x + 16, $height + 14, $label);
            $x += 40 + 7 * self::columns($texts->text($kind));
        }
        $parts[] = '</svg>';
        return implode("\n", $parts);
    }

    /** The columns that a text takes, a wide (Japanese) character two. */
    private static function columns(string $text): int
    {
        $columns = 0;
        foreach (preg_split('//u', $text, -1, PREG_SPLIT_NO_EMPTY) ?: [] as $character) {
            $columns += strlen($character) > 1 ? 2 : 1;
        }
        return $columns;
    }

    /** A step of 1, 2 or 5 times a power of ten that gives at most five lines. */
    private static function tickStep(int $most): int
    {
        for ($power = 1; ; $power *= 10) {
            foreach ([1, 2, 5] as $factor) {
                if ($most / ($factor * $power) <= 5) {
                    return $factor * $power;
                }
            }
        }
    }
}
