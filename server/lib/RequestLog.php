<?php

declare(strict_types=1);

namespace Qtr5800;

/** requests.log in the data folder: one JSON object per request, so tests can see what devices sent. */
final class RequestLog
{
    public function __construct(private readonly DataDir $data)
    {
    }

    public function append(array $record): void
    {
        $line = json_encode($record, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE
            | JSON_THROW_ON_ERROR) . "\n";
        if (file_put_contents($this->data->path('requests.log'), $line, FILE_APPEND | LOCK_EX) === false) {
            throw new \RuntimeException('cannot write the request log');
        }
    }
}
