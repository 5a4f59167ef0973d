<?php

declare(strict_types=1);

namespace Qtr5800;

/** Answers with an exact body: devices judge answers by their bytes, so nothing may be added. */
final class Response
{
    /** The protocol's answers that refuse a request, counted as failures in the operator's summary. */
    private const REFUSALS = ['I0', 'ERR', 'Error'];
    /** Where a file's answer begins in the file, when it does not begin at its start. */
    public const OFFSET_HEADER = 'X-QTR5800-Offset';
    /** How many bytes of the file a stretch's answer holds after its marker. */
    public const LENGTH_HEADER = 'X-QTR5800-Length';

    private static int $sentBytes = 0;
    private static bool $refused = false;

    public static function send(string $body, string $type = 'text/plain; charset=utf-8', int $status = 200): void
    {
        self::storeSession();
        self::$sentBytes += strlen($body);
        self::$refused = $status >= 400 || in_array($body, self::REFUSALS, true);
        http_response_code($status);
        header("Content-Type: $type");
        header('Content-Length: ' . strlen($body));
        echo $body;
    }

    /**
     * Sends a file of the data folder ($stored is relative to it). Where QTR5800_ACCEL_PREFIX names
     * the internal location from which the web server in front serves the data folder, the file
     * is handed to it (X-Accel-Redirect) and PHP copies no byte; otherwise it is streamed without
     * being held in memory.
     */
    public static function sendFile(DataDir $data, string $stored, string $type): void
    {
        self::storeSession();
        $path = $data->path($stored);
        $file = fopen($path, 'rb');
        if ($file === false) {
            throw new \RuntimeException("cannot open $path");
        }
        $size = fstat($file)['size'];
        $body = ($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'HEAD';
        self::$sentBytes += $body ? $size : 0;
        header("Content-Type: $type");
        $accel = (string) getenv('QTR5800_ACCEL_PREFIX');
        if ($accel !== '') {
            fclose($file);
            header('X-Accel-Redirect: ' . $accel . self::encodedPath($stored));
            return;
        }
        header('Content-Length: ' . $size);
        if ($body) {
            self::passThrough($file);
        }
        fclose($file);
    }

    /**
     * Sends a stored answer that begins with $prefix without its first $offset bytes after the
     * prefix: the prefix, then the $length bytes from there (a stretch), or without $length the
     * rest, with the header X-QTR5800-Offset naming $offset and, for a stretch, X-QTR5800-Length
     * naming $length (0 <= $offset < $offset + $length <= the bytes after the prefix). Behind the
     * web server the bytes come from it too: QTR5800_ACCEL_RESUME_LOCATION names its internal
     * location that answers with the prefix and the data folder's file "file" from the byte "from"
     * to the byte "to" (to the end without it), and names the offset "o" and length "n" on the
     * answer itself (it passes no header of ours on an internal redirect). Without that location
     * the bytes are streamed from here.
     */
    public static function sendAnswerFrom(DataDir $data, string $stored, string $prefix, int $offset,
        ?int $length = null): void
    {
        self::storeSession();
        $path = $data->path($stored);
        $file = fopen($path, 'rb');
        if ($file === false) {
            throw new \RuntimeException("cannot open $path");
        }
        $from = strlen($prefix) + $offset;
        $sent = $length ?? fstat($file)['size'] - $from;
        self::$sentBytes += strlen($prefix) + $sent;
        header('Content-Type: application/octet-stream');
        header(self::OFFSET_HEADER . ': ' . $offset);
        $accel = (string) getenv('QTR5800_ACCEL_RESUME_LOCATION');
        if ($accel !== '') {
            fclose($file);
            $stretch = $length === null ? '' : "&n=$length&to=" . ($from + $length - 1);
            header('X-Accel-Redirect: ' . $accel . '?file=' . self::encodedPath($stored) . "&o=$offset&from=$from"
                . $stretch);
            return;
        }
        if ($length !== null) {
            header(self::LENGTH_HEADER . ': ' . $length);
        }
        header('Content-Length: ' . (strlen($prefix) + $sent));
        if (($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'HEAD') {
            echo $prefix;
            fseek($file, $from);
            self::passThrough($file, $sent);
        }
        fclose($file);
    }

    /**
     * Sends the next $length bytes of an open file (without $length, the rest): at once, or at the
     * rate in bytes a second that QTR5800_FILE_RATE sets, so that a benchmark can put a link of a
     * set speed before the devices.
     *
     * @param resource $file
     */
    private static function passThrough($file, ?int $length = null): void
    {
        $rate = (int) getenv('QTR5800_FILE_RATE');
        if ($rate <= 0) {
            $output = fopen('php://output', 'wb');
            stream_copy_to_stream($file, $output, $length);
            fclose($output);
            return;
        }
        $start = microtime(true);
        $sent = 0;
        while (!feof($file) && ($length === null || $sent < $length)) {
            $chunk = fread($file, $length === null ? 65536 : min(65536, $length - $sent));
            if ($chunk === false || $chunk === '') {
                break;
            }
            echo $chunk;
            flush();
            $sent += strlen($chunk);
            $ahead = $sent / $rate - (microtime(true) - $start);
            if ($ahead > 0) {
                usleep((int) ($ahead * 1e6));
            }
        }
    }

    private static function encodedPath(string $stored): string
    {
        return implode('/', array_map('rawurlencode', explode('/', $stored)));
    }

    /**
     * The session is stored before its answer leaves: the device's next request, perhaps on another
     * node, must find what this one left in it.
     */
    private static function storeSession(): void
    {
        if (session_status() === PHP_SESSION_ACTIVE) {
            session_write_close();
        }
    }

    /** Counts bytes of an answer that a script sends itself, for the answer log. */
    public static function countSent(int $bytes): void
    {
        self::$sentBytes += $bytes;
    }

    /** What the answer log keeps of the answer just sent. */
    public static function logRecord(string $path): array
    {
        return ['time' => gmdate('Y-m-d\TH:i:s\Z'), 'path' => $path, 'status' => http_response_code() ?: 200,
            'bytes' => self::$sentBytes, 'refused' => self::$refused || (http_response_code() ?: 200) >= 400];
    }
}
