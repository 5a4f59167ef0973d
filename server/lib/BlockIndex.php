<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The block index of a published file (the extension "delta"): a librsync signature of the file's
 * bytes as rdiff makes it, a weak rolling sum (RabinKarp) and a strong one (BLAKE2, cut to
 * STRONG_SUM bytes) per block. A device matches it against the old file on its card and fetches
 * only the stretches it lacks. It is made once, at publishing, beside the stored answer, and stored
 * as its whole answer ("BI" and the signature) so that a web server in front can send it as it is.
 */
final class BlockIndex
{
    public const ANSWER_PREFIX = 'BI';
    /** Appended to the stored answer's name: that name's bytes never change, so neither does its index. */
    public const SUFFIX = '.blocks';
    /** Smaller files are fetched whole: an index would save less than it costs. */
    public const MIN_SIZE = 1048576;
    /** Above this, larger blocks keep the index, and the device's table of it, small. */
    public const LARGE_FILE = 1073741824;
    public const BLOCK = 4096;
    public const LARGE_FILE_BLOCK = 16384;
    public const STRONG_SUM = 8;
    /** librsync's magic for a signature of RabinKarp rolling sums and BLAKE2 strong sums. */
    public const MAGIC = 0x72730147;
    private const HEADER = 12;
    private const WEAK_SUM = 4;
    /** The exit status of a command that could not be started. */
    private const NOT_FOUND = 127;

    private function __construct()
    {
    }

    /** The block size for a file of $size bytes, or null when such a file gets no index. */
    public static function blockSize(int $size): ?int
    {
        if ($size < self::MIN_SIZE) {
            return null;
        }
        return $size <= self::LARGE_FILE ? self::BLOCK : self::LARGE_FILE_BLOCK;
    }

    /** The stored index of the stored answer $stored (both relative to the data folder). */
    public static function storedName(string $stored): string
    {
        return $stored . self::SUFFIX;
    }

    /**
     * Writes the index of the file whose stored answer is $answer ($prefix, then $size bytes) to
     * $target, which must not exist. rdiff reads the answer's own descriptor from the byte after
     * the prefix, so no copy of the file is made; what it wrote is checked against what a
     * signature of $size bytes holds, so a short write fails here, not on the devices. A target
     * that this call created is removed again when it fails.
     */
    public static function make(string $answer, string $prefix, int $size, string $target): void
    {
        $blockSize = self::blockSize($size) ?? throw new \LogicException("a file of $size bytes gets no index");
        $output = @fopen($target, 'xb');
        if ($output === false) {
            throw new \RuntimeException("cannot create the block index $target");
        }
        try {
            self::sign($answer, strlen($prefix), $blockSize, $output);
            fclose($output);
            $output = null;
            $expected = pack('NNN', self::MAGIC, $blockSize, self::STRONG_SUM);
            clearstatcache(true, $target);
            if (file_get_contents($target, false, null, strlen(self::ANSWER_PREFIX), self::HEADER) !== $expected
                || filesize($target) !== strlen(self::ANSWER_PREFIX) + self::HEADER
                    + intdiv($size + $blockSize - 1, $blockSize) * (self::WEAK_SUM + self::STRONG_SUM)) {
                throw new \RuntimeException("rdiff made a block index $target that does not describe $size bytes");
            }
        } catch (\Throwable $e) {
            if ($output !== null) {
                fclose($output);
            }
            unlink($target);
            throw $e;
        }
    }

    /**
     * Writes ANSWER_PREFIX and rdiff's signature of the bytes of $answer from $skip on to $output.
     *
     * @param resource $output
     */
    private static function sign(string $answer, int $skip, int $blockSize, $output): void
    {
        $input = @fopen($answer, 'rb');
        if ($input === false) {
            throw new \RuntimeException("cannot read $answer for its block index");
        }
        try {
            if (fseek($input, $skip) !== 0 || fwrite($output, self::ANSWER_PREFIX) !== strlen(self::ANSWER_PREFIX)) {
                throw new \RuntimeException("cannot make the block index of $answer");
            }
            $rdiff = proc_open(['rdiff', 'signature', '--hash=blake2', '--rollsum=rabinkarp',
                "--block-size=$blockSize", '--sum-size=' . self::STRONG_SUM],
                [0 => $input, 1 => $output, 2 => ['pipe', 'w']], $pipes);
            $errors = '';
            $status = self::NOT_FOUND;
            if ($rdiff !== false) {
                $errors = trim((string) stream_get_contents($pipes[2]));
                fclose($pipes[2]);
                $status = proc_close($rdiff);
            }
        } finally {
            fclose($input);
        }
        if ($status === self::NOT_FOUND) {
            throw new \RuntimeException('cannot run rdiff, which makes the block indexes (Debian package rdiff)');
        }
        if ($status !== 0) {
            throw new \RuntimeException("rdiff could not sign $answer (exit $status): $errors");
        }
    }
}
