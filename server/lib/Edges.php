<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/**
 * The caches in front of the origin's content location that link answers name: base URLs
 * ("http://edge1.example.com:8080", perhaps with a path), in the operator's order.
 */
final class Edges
{
    private const URL_PATTERN = '#^https?://(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}'
        . '[A-Za-z0-9])?)*|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?(?:/[A-Za-z0-9._~-]+)*$#';
    private const LONGEST_URL = 255;

    public function __construct(private readonly PDO $db)
    {
    }

    /** Why $url cannot be an edge's base URL, or null. */
    public static function problem(string $url): ?string
    {
        if (strlen($url) > self::LONGEST_URL || preg_match(self::URL_PATTERN, $url) !== 1) {
            return "$url: an edge is an http or https base URL (scheme, host, port, perhaps a path) without a query, a"
                . ' trailing "/" or user information, of at most ' . self::LONGEST_URL . ' characters';
        }
        return null;
    }

    /**
     * Makes $urls the edges, in that order; none: links name the origin itself.
     *
     * @param list<string> $urls
     */
    public function replace(array $urls): void
    {
        foreach ($urls as $url) {
            $problem = self::problem($url);
            if ($problem !== null) {
                throw new \InvalidArgumentException($problem);
            }
        }
        $this->db->beginTransaction();
        $this->db->exec('DELETE FROM edges');
        $insert = $this->db->prepare('INSERT INTO edges (position, url) VALUES (?, ?)');
        foreach (array_values($urls) as $position => $url) {
            $insert->execute([$position, $url]);
        }
        $this->db->commit();
    }

    /** @return list<string> */
    public function all(): array
    {
        return $this->db->query('SELECT url FROM edges ORDER BY position')->fetchAll(PDO::FETCH_COLUMN);
    }

    /**
     * The edges in the order that a device tries them: each device starts at an edge of its own
     * (by its serial, so the same one at every request) and goes on round the list, so that a
     * fleet spreads over the edges and every device finds the others behind its first.
     *
     * @param list<string> $urls
     * @return list<string>
     */
    public static function orderFor(array $urls, string $serial): array
    {
        if ($urls === []) {
            return [];
        }
        $first = crc32($serial) % count($urls);
        return [...array_slice($urls, $first), ...array_slice($urls, 0, $first)];
    }
}
