<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The protocol's extensions, named by words on one header: the update check asks for the words
 * the updater understands, and this server answers with those of them that it offers. An updater
 * that asks for nothing gets no header and the protocol as it always was.
 */
final class Features
{
    public const HEADER = 'X-QTR5800-Features';
    /** A file request may go on from an offset (o=OFFSET). */
    public const RESUME = 'resume';
    /** The maker's signed description of the file list (/script/catalogue.php). */
    public const CATALOGUE = 'catalogue';
    /** A block index per large file (/script/blocks.php), and stretches of a file (o=OFFSET&n=LENGTH). */
    public const DELTA = 'delta';
    /** Signed, expiring links to files under their content names (/script/link.php). */
    public const LINKS = 'links';
    /** The closing request says how the pass ended (f=-1&r=CODE). */
    public const REPORT = 'report';
    private const OFFERED = [self::RESUME, self::DELTA, self::REPORT];

    /**
     * The words of a header value: comma-separated, blanks around each dropped, without regard
     * to case.
     *
     * @return list<string>
     */
    public static function parse(string $value): array
    {
        $words = array_map(static fn(string $word): string => strtolower(trim($word)), explode(',', $value));
        return array_values(array_unique(array_filter($words, static fn(string $word): bool => $word !== '')));
    }

    /**
     * @param list<string> $extra words offered beside the ones always offered (the catalogue, once
     *                           a signed document is published)
     * @return list<string> the words that this request asked for and this server offers
     */
    public static function agreed(array $extra = []): array
    {
        $asked = self::parse((string) ($_SERVER['HTTP_' . strtoupper(str_replace('-', '_', self::HEADER))] ?? ''));
        // Links are offered while the origin holds the secret that it shares with its edges.
        $links = in_array(self::LINKS, $asked, true) && SignedLinks::secret() !== null ? [self::LINKS] : [];
        return array_values(array_intersect([...self::OFFERED, ...$extra, ...$links], $asked));
    }

    /**
     * Names the agreed words on the answer; nothing when none was asked for.
     *
     * @param list<string> $extra as for agreed()
     */
    public static function answer(array $extra = []): void
    {
        $agreed = self::agreed($extra);
        if ($agreed !== []) {
            header(self::HEADER . ': ' . implode(', ', $agreed));
        }
    }
}
