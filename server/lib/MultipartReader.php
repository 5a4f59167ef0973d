<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * Reads a multipart/form-data body from a stream in bounded memory: file parts go to temporary
 * files as they arrive, text parts are kept as strings.
 */
final class MultipartReader
{
    private const CHUNK = 65536;
    private const MAX_HEADER_LINE = 8192;
    private const MAX_HEADERS = 32;
    private const MAX_TEXT = 1048576;

    private string $buffer;
    private readonly string $delimiter;

    /** @param resource $stream */
    public function __construct(private $stream, string $boundary, private readonly string $tmpFolder)
    {
        $this->delimiter = "\r\n--" . $boundary;
        // A leading line end gives the first boundary the same shape as every later one.
        $this->buffer = "\r\n";
    }

    /**
     * The parts in body order. On a malformed body, throws after discarding the temporary files.
     *
     * @return list<Part>
     */
    public function read(): array
    {
        $parts = [];
        try {
            $this->copyUntilDelimiter(static fn(string $preamble) => null);
            while (true) {
                $this->fill(2);
                if (str_starts_with($this->buffer, '--')) {
                    return $parts;
                }
                if (trim($this->readLine(), " \t") !== '') {
                    throw new MalformedBody('text after a boundary');
                }
                $parts[] = $this->readPart();
            }
        } catch (MalformedBody $e) {
            foreach ($parts as $part) {
                $part->discard();
            }
            throw $e;
        }
    }

    private function readPart(): Part
    {
        $disposition = null;
        for ($count = 0; ($line = $this->readLine()) !== ''; $count++) {
            if ($count === self::MAX_HEADERS) {
                throw new MalformedBody('too many part headers');
            }
            [$header, $value] = array_pad(explode(':', $line, 2), 2, '');
            if (strcasecmp(trim($header), 'Content-Disposition') === 0) {
                $disposition = self::parameters($value);
            }
        }
        if (!isset($disposition['name'])) {
            throw new MalformedBody('a part without a name');
        }
        $filename = $disposition['filename'] ?? null;
        if ($filename === null) {
            $value = '';
            $this->copyUntilDelimiter(static function (string $data) use (&$value): void {
                $value .= $data;
                if (strlen($value) > self::MAX_TEXT) {
                    throw new MalformedBody('text part too large');
                }
            });
            return new Part($disposition['name'], null, strlen($value), $value, null);
        }
        $path = tempnam($this->tmpFolder, 'part');
        $file = $path === false ? false : fopen($path, 'wb');
        if ($file === false) {
            throw new \RuntimeException('cannot create a temporary file in ' . $this->tmpFolder);
        }
        $size = 0;
        try {
            $this->copyUntilDelimiter(static function (string $data) use ($file, &$size): void {
                if (fwrite($file, $data) !== strlen($data)) {
                    throw new \RuntimeException('cannot write a temporary file');
                }
                $size += strlen($data);
            });
        } catch (\Throwable $e) {
            fclose($file);
            unlink($path);
            throw $e;
        }
        fclose($file);
        return new Part($disposition['name'], $filename, $size, null, $path);
    }

    /** Passes the bytes up to the next delimiter to $sink and consumes the delimiter. */
    private function copyUntilDelimiter(callable $sink): void
    {
        $keep = strlen($this->delimiter) - 1;
        while (true) {
            $at = strpos($this->buffer, $this->delimiter);
            if ($at !== false) {
                $sink(substr($this->buffer, 0, $at));
                $this->buffer = substr($this->buffer, $at + strlen($this->delimiter));
                return;
            }
            // Hold back what could be the start of a delimiter split across two reads.
            if (strlen($this->buffer) > $keep) {
                $sink(substr($this->buffer, 0, -$keep));
                $this->buffer = substr($this->buffer, -$keep);
            }
            if (!$this->more()) {
                throw new MalformedBody('body ends inside a part');
            }
        }
    }

    private function readLine(): string
    {
        while (($end = strpos($this->buffer, "\r\n")) === false) {
            if (strlen($this->buffer) > self::MAX_HEADER_LINE || !$this->more()) {
                throw new MalformedBody('header line too long or unterminated');
            }
        }
        $line = substr($this->buffer, 0, $end);
        $this->buffer = substr($this->buffer, $end + 2);
        return $line;
    }

    private function fill(int $length): void
    {
        while (strlen($this->buffer) < $length) {
            if (!$this->more()) {
                throw new MalformedBody('body ends early');
            }
        }
    }

    private function more(): bool
    {
        $data = feof($this->stream) ? false : fread($this->stream, self::CHUNK);
        if ($data === false || $data === '') {
            return false;
        }
        $this->buffer .= $data;
        return true;
    }

    /**
     * Parameters of a header value such as `form-data; name="file"; filename="a.log"`. Quoted
     * values are taken as they stand: a backslash stays, so it cannot hide a separator.
     *
     * @return array<string, string>
     */
    private static function parameters(string $value): array
    {
        preg_match_all('/;\s*([A-Za-z0-9_.*-]+)\s*=\s*(?:"([^"]*)"|([^;\s]*))/', $value, $matches, PREG_SET_ORDER);
        $parameters = [];
        foreach ($matches as $match) {
            $parameters[strtolower($match[1])] = ($match[2] ?? '') !== '' ? $match[2] : ($match[3] ?? '');
        }
        return $parameters;
    }
}
