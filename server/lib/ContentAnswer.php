<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * A file under its content name, answered as nginx answers a signed link where no nginx stands in
 * front (the embedded stack): the link refused (403) or expired (410) as secure_link judges it,
 * more than one range refused (416), one range answered with 206 and its bytes, a range that the
 * file cannot satisfy with 416, no range (or one that is not in bytes) with the whole file.
 */
final class ContentAnswer
{
    private const CHUNK = 1048576;

    private function __construct()
    {
    }

    public static function serve(Server $server): void
    {
        $request = $server->request;
        $secret = SignedLinks::secret();
        if ($request->method !== 'GET' && $request->method !== 'HEAD') {
            Response::send('Method Not Allowed', status: 405);
            return;
        }
        if ($secret === null || preg_match('~/c/([^/]+)$~', $request->path, $match) !== 1 || !ContentStore::isName($match[1])) {
            Response::send('Not Found', status: 404);
            return;
        }
        $verdict = SignedLinks::verdict($request->path, self::argument($request->query, 'md5'),
            self::argument($request->query, 'expires'), $secret, time());
        $range = $_SERVER['HTTP_RANGE'] ?? null;
        $path = (new ContentStore($server->db(), $server->data))->path($match[1]);
        clearstatcache();
        if ($verdict !== LinkVerdict::Valid) {
            $verdict === LinkVerdict::Expired ? Response::send('Gone', status: 410) : Response::send('Forbidden', status: 403);
        } elseif ($range !== null && str_contains($range, ',')) {
            Response::send('One range a request', status: 416);
        } elseif (!is_file($path)) {
            Response::send('Not Found', status: 404);
        } else {
            self::sendBytes($path, (int) filesize($path), $range, $request->method === 'HEAD');
        }
    }

    /** A query argument as nginx's $arg_NAME gives it: the first of that name, not decoded. */
    private static function argument(string $query, string $name): string
    {
        foreach (explode('&', $query) as $pair) {
            [$key, $value] = array_pad(explode('=', $pair, 2), 2, '');
            if ($key === $name) {
                return $value;
            }
        }
        return '';
    }

    /**
     * The bytes [first, last] that a Range header asks of a file of $size bytes; null for the
     * whole file (no header, or one that is not in bytes); false when no byte of the file is asked.
     *
     * @return array{int, int}|false|null
     */
    public static function range(?string $header, int $size): array|false|null
    {
        if ($header === null || strncasecmp($header, 'bytes=', 6) !== 0) {
            return null;
        }
        if (preg_match('/^ *(?:(\d{1,18}) *- *(\d{0,18})|-(\d{1,18})) *$/', substr($header, 6), $match) !== 1) {
            return false;
        }
        if (isset($match[3])) {
            [$first, $last] = [max(0, $size - (int) $match[3]), $size - 1];
            if ((int) $match[3] === 0) {
                return false;
            }
        } else {
            [$first, $last] = [(int) $match[1], $match[2] === '' ? $size - 1 : min((int) $match[2], $size - 1)];
        }
        return $first <= $last && $first < $size ? [$first, $last] : false;
    }

    private static function sendBytes(string $path, int $size, ?string $header, bool $headOnly): void
    {
        $range = self::range($header, $size);
        if ($range === false) {
            header("Content-Range: bytes */$size");
            Response::send('Range Not Satisfiable', status: 416);
            return;
        }
        [$first, $last] = $range ?? [0, $size - 1];
        $length = $last - $first + 1;
        http_response_code($range === null ? 200 : 206);
        header('Content-Type: application/octet-stream');
        header('Accept-Ranges: bytes');
        header("Content-Length: $length");
        if ($range !== null) {
            header("Content-Range: bytes $first-$last/$size");
        }
        if ($headOnly || $length === 0) {
            return;
        }
        $file = fopen($path, 'rb');
        if ($file === false) {
            throw new \RuntimeException("cannot open $path");
        }
        fseek($file, $first);
        for ($left = $length; $left > 0 && !feof($file); $left -= strlen($chunk)) {
            $chunk = (string) fread($file, min(self::CHUNK, $left));
            echo $chunk;
            Response::countSent(strlen($chunk));
        }
        fclose($file);
    }
}
