<?php

declare(strict_types=1);

namespace Qtr5800;

/** Answers with an exact body: devices judge answers by their bytes, so nothing may be added. */
final class Response
{
    public static function send(string $body, string $type = 'text/plain; charset=utf-8', int $status = 200): void
    {
        http_response_code($status);
        header("Content-Type: $type");
        header('Content-Length: ' . strlen($body));
        echo $body;
    }

    /** Streams a file after $prefix, without holding the file in memory. */
    public static function sendFile(string $path, string $type, string $prefix = ''): void
    {
        $file = fopen($path, 'rb');
        if ($file === false) {
            throw new \RuntimeException("cannot open $path");
        }
        $size = fstat($file)['size'];
        header("Content-Type: $type");
        header('Content-Length: ' . (strlen($prefix) + $size));
        if (($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'HEAD') {
            echo $prefix;
            fpassthru($file);
        }
        fclose($file);
    }
}
