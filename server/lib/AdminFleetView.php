<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * The page's view of the fleet for a logged-in operator: the publications and their rollout with
 * the forms that steer it, the chart of passes per hour, the devices with their uploaded logs, and
 * the registrations.
 */
final class AdminFleetView
{
    /** Devices and registrations shown at once; further ones are a link away. */
    public const PAGE_ROWS = 100;
    private const RELEASES_SHOWN = 20;

    public function __construct(private readonly PDO $db, private readonly DataDir $data, private readonly AdminTexts $texts,
        private readonly string $token)
    {
    }

    /** The sections of the page, with the chart over $days days and the devices from the $from-th on. */
    public function html(int $days, int $from): string
    {
        return $this->publications() . $this->chart($days) . $this->devices($from) . $this->registrations();
    }

    private function publications(): string
    {
        $releases = new Releases($this->db);
        $recent = $releases->recent(self::RELEASES_SHOWN);
        $counts = $releases->counts(array_column($recent, 'id'));
        $rows = '';
        foreach ($recent as $release) {
            $count = $counts[$release['id']];
            $codes = implode('<br>', array_map(fn(int $code, int $devices): string => Html::text($this->texts->code($code))
                . ': ' . $devices, array_keys($count['codes']), $count['codes']));
            $state = $this->texts->text('state-' . $release['state']);
            $threshold = $this->texts->threshold($release);
            $rows .= '<tr class="' . Html::text($release['state']) . '"><td>' . $release['id'] . '</td><td>'
                . Html::text($this->texts->release($release)) . '</td><td>' . gmdate('Y-m-d H:i', $release['published_at'])
                . '</td><td>' . Html::text($state) . ($threshold === '' ? '' : '<br><small>' . Html::text($threshold) . '</small>')
                . '</td><td class="number">' . RolloutShare::percent($release['share']) . ' %</td><td class="number">'
                . $count['offered'] . '</td><td class="number">' . $count['complete'] . '</td><td>' . ($codes === '' ? '–' : $codes)
                . '</td><td class="number">' . $count['unknown'] . '</td><td>' . Html::text($this->texts->halt($release))
                . '</td><td>' . $this->steering($release) . '</td></tr>';
        }
        $head = '';
        foreach (['id', 'what', 'published', 'state', 'share', 'offered', 'complete', 'failed', 'unknown', 'halted-how', 'steer'] as $key) {
            $head .= '<th>' . Html::text($this->texts->text($key)) . ($key === 'failed' ? '<br><small>'
                . Html::text($this->texts->text('by-code')) . '</small>' : '') . '</th>';
        }
        return '<section id="publications"><h2>' . Html::text($this->texts->text('publications')) . '</h2>'
            . '<table><thead><tr>' . $head . '</tr></thead><tbody>' . $rows . '</tbody></table></section>';
    }

    /** The forms that change a staged publication: widen, pause, halt, complete. */
    private function steering(array $release): string
    {
        if (!in_array($release['state'], Releases::IN_FORCE, true)) {
            return '';
        }
        $track = (string) array_search($release['track'], Rollout::TRACKS, true);
        $forms = '';
        if ($release['state'] !== Releases::HALTED) {
            $forms .= Html::form('./', $this->token, ['do' => 'widen', 'track' => $track],
                '<input name="share" size="5" inputmode="decimal" value="' . RolloutShare::percent($release['share'])
                . '" aria-label="' . Html::text($this->texts->text('share')) . '"> % <button>'
                . Html::text($this->texts->text('widen')) . '</button>');
            foreach (['pause' => 'pause', 'halt' => 'halt'] as $action => $label) {
                $forms .= Html::form('./', $this->token, ['do' => $action, 'track' => $track],
                    '<button>' . Html::text($this->texts->text($label)) . '</button>');
            }
        }
        return $forms . Html::form('./', $this->token, ['do' => 'complete', 'track' => $track],
            '<button>' . Html::text($this->texts->text('complete-action')) . '</button>');
    }

    private function chart(int $days): string
    {
        $title = $this->texts->text('chart', $days);
        return '<section id="chart"><h2>' . Html::text($title) . '</h2>'
            . PassChart::svg((new PassReports($this->db))->perHour(24 * $days), $this->texts, $title) . '</section>';
    }

    private function devices(int $from): string
    {
        $devices = (new Devices($this->db))->all();
        $outcomes = (new PassReports($this->db))->devices();
        $logs = [];
        foreach ((new LogStore($this->data))->all() as $path) {
            $logs[explode('/', $path, 2)[0]][] = $path;
        }
        $rows = '';
        foreach (array_slice($devices, $from, self::PAGE_ROWS) as $device) {
            $outcome = $outcomes[$device['serial']] ?? null;
            $links = array_map(static fn(string $path): string => '<a href="?log=' . Html::text(rawurlencode($path))
                . '" download>' . Html::text(substr($path, strpos($path, '/') + 1)) . '</a>', $logs[$device['serial']] ?? []);
            $rows .= '<tr><td>' . Html::text($device['serial']) . '</td><td>'
                . Html::text($this->texts->text('device-' . $device['state'])) . '</td><td>'
                . Html::text($device['checked_at'] ?? '–') . '</td><td>' . Html::text($outcome['held'] ?? '–') . '</td><td>'
                . ($outcome === null ? '–' : Html::text($this->texts->code($outcome['outcome'])) . '<br><small>'
                    . gmdate('Y-m-d H:i', $outcome['reported_at']) . '</small>')
                . '</td><td>' . ($links === [] ? '–' : implode('<br>', $links)) . '</td></tr>';
        }
        $head = '';
        foreach (['serial', 'device-state', 'last-check', 'list-held', 'last-outcome', 'logs'] as $key) {
            $head .= '<th>' . Html::text($this->texts->text($key)) . '</th>';
        }
        $more = count($devices) > $from + self::PAGE_ROWS ? '<p><a href="?from=' . ($from + self::PAGE_ROWS) . '#devices">'
            . Html::text($this->texts->text('more', self::PAGE_ROWS)) . '</a></p>' : '';
        return '<section id="devices"><h2>' . Html::text($this->texts->text('devices')) . ' (' . count($devices)
            . ')</h2><table><thead><tr>' . $head . '</tr></thead><tbody>' . $rows . '</tbody></table>' . $more . '</section>';
    }

    private function registrations(): string
    {
        $registrations = array_slice(array_reverse((new Registrations($this->db))->all()), 0, self::PAGE_ROWS);
        $rows = '';
        foreach ($registrations as $entry) {
            $cell = static fn(string ...$values): string => implode('<br>', array_map(Html::text(...),
                array_filter($values, static fn(string $value): bool => $value !== '')));
            $rows .= '<tr><td>' . Html::text(substr((string) $entry['submitted_at'], 0, 19)) . '</td><td>'
                . Html::text((string) $entry['serial']) . '</td><td>' . $cell((string) $entry['name'], (string) $entry['company'],
                    (string) $entry['distributor']) . '</td><td>' . $cell((string) $entry['zip'], (string) $entry['address1'],
                    (string) $entry['address2']) . '</td><td>' . $cell((string) $entry['phone'], (string) $entry['fax'],
                    (string) $entry['email']) . '</td></tr>';
        }
        $head = '';
        foreach (['submitted', 'serial', 'contact', 'address', 'phone'] as $key) {
            $head .= '<th>' . Html::text($this->texts->text($key)) . '</th>';
        }
        return '<section id="registrations"><h2>' . Html::text($this->texts->text('registrations')) . '</h2>'
            . ($rows === '' ? '<p>' . Html::text($this->texts->text('none')) . '</p>'
                : '<table><thead><tr>' . $head . '</tr></thead><tbody>' . $rows . '</tbody></table>') . '</section>';
    }
}
