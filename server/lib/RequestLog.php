<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * A JSON-lines log in the data folder: requests.log, one object per request as it arrived, so
 * tests can see what devices sent; answers.log, one per answer as it ended, for the operator's
 * summary; events.log, what the server did on its own account (checks held back after failed
 * logins). Past QTR5800_REQUEST_LOG_BYTES (64 MiB unless set) a log moves to NAME.1, the older
 * ones one number up, and the oldest beyond KEPT goes.
 */
final class RequestLog
{
    public const NAME = 'requests.log';
    public const ANSWERS = 'answers.log';
    public const EVENTS = 'events.log';
    private const DEFAULT_LIMIT = 67108864;
    private const KEPT = 5;

    public function __construct(private readonly DataDir $data, private readonly string $name = self::NAME)
    {
    }

    /** The log and its older files, oldest first. */
    public function files(): array
    {
        $path = $this->data->path($this->name);
        $files = [];
        for ($n = self::KEPT; $n >= 1; $n--) {
            if (is_file("$path.$n")) {
                $files[] = "$path.$n";
            }
        }
        return is_file($path) ? [...$files, $path] : $files;
    }

    public function append(array $record): void
    {
        $line = json_encode($record, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE
            | JSON_THROW_ON_ERROR) . "\n";
        $lock = fopen($this->data->path($this->name . '.lock'), 'c');
        if ($lock === false || !flock($lock, LOCK_EX)) {
            throw new \RuntimeException("cannot lock $this->name");
        }
        try {
            $path = $this->data->path($this->name);
            clearstatcache(true, $path);
            $size = is_file($path) ? (int) filesize($path) : 0;
            if ($size > 0 && $size + strlen($line) > self::limit()) {
                $this->rotate();
            }
            // Serials and addresses are the operator's alone, whatever the umask.
            if (!is_file($path) && (!touch($path) || !chmod($path, 0600))) {
                throw new \RuntimeException("cannot create $this->name");
            }
            if (file_put_contents($path, $line, FILE_APPEND) === false) {
                throw new \RuntimeException("cannot write $this->name");
            }
        } finally {
            flock($lock, LOCK_UN);
            fclose($lock);
        }
    }

    private function rotate(): void
    {
        $path = $this->data->path($this->name);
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
