<?php

declare(strict_types=1);

namespace Qtr5800;

/** The server's data folder: database, published files, uploads, sessions, request log. */
final class DataDir
{
    public readonly string $root;

    public function __construct(string $root)
    {
        if ($root === '') {
            throw new \RuntimeException('no data folder given (QTR5800_DATA)');
        }
        if (!is_dir($root) && !@mkdir($root, 0770, true) && !is_dir($root)) {
            throw new \RuntimeException("cannot create data folder $root");
        }
        $this->root = rtrim((string) realpath($root), '/');
    }

    public static function fromEnvironment(): self
    {
        return new self((string) getenv('QTR5800_DATA'));
    }

    /** Absolute path of a path relative to the data folder. */
    public function path(string $relative): string
    {
        return $this->root . '/' . $relative;
    }

    /** Like path(), for a folder that is created when missing. */
    public function folder(string $relative): string
    {
        $path = $this->path($relative);
        if (!is_dir($path) && !@mkdir($path, 0770, true) && !is_dir($path)) {
            throw new \RuntimeException("cannot create folder $path");
        }
        return $path;
    }

    public function dsn(): string
    {
        $dsn = (string) getenv('QTR5800_DSN');
        return $dsn !== '' ? $dsn : 'sqlite:' . $this->path('qtr5800.sqlite');
    }
}
