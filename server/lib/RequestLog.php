<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * requests.log in the data folder: one JSON object per request, so tests can see what devices
 * sent. Past QTR5800_REQUEST_LOG_BYTES (64 MiB unless set) it moves to requests.log.1, the older
 * ones one number up, and the oldest beyond KEPT goes.
 */
final class RequestLog
{
    public const NAME = 'requests.log';
    private const DEFAULT_LIMIT = 67108864;
    private const KEPT = 5;

    public function __construct(private readonly DataDir $data)
    {
    }

    public function append(array $record): void
    {
        $line = json_encode($record, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE
            | JSON_THROW_ON_ERROR) . "\n";
        $lock = fopen($this->data->path(self::NAME . '.lock'), 'c');
        if ($lock === false || !flock($lock, LOCK_EX)) {
            throw new \RuntimeException('cannot lock the request log');
        }
        try {
            $path = $this->data->path(self::NAME);
            clearstatcache(true, $path);
            $size = is_file($path) ? (int) filesize($path) : 0;
            if ($size > 0 && $size + strlen($line) > self::limit()) {
                $this->rotate();
            }
            if (file_put_contents($path, $line, FILE_APPEND) === false) {
                throw new \RuntimeException('cannot write the request log');
            }
        } finally {
            flock($lock, LOCK_UN);
            fclose($lock);
        }
    }

    private function rotate(): void
    {
        $path = $this->data->path(self::NAME);
        for ($n = self::KEPT - 1; $n >= 1; $n--) {
            if (is_file("$path.$n")) {
                rename("$path.$n", "$path." . ($n + 1));
            }
        }
        rename($path, "$path.1");
    }

    private static function limit(): int
    {
        $setting = (string) getenv('QTR5800_REQUEST_LOG_BYTES');
        return ctype_digit($setting) && (int) $setting > 0 ? (int) $setting : self::DEFAULT_LIMIT;
    }
}
