<?php

declare(strict_types=1);

// Which files get a block index, with which block size, and what publishing's rdiff step makes
// and refuses: the 16 KiB blocks of a file over 1 GiB are made from a sparse stored answer, so
// nothing of that size is written.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\BlockIndex;

$failures = 0;
function check(bool $holds, string $what): void
{
    global $failures;
    if (!$holds) {
        fwrite(STDERR, "FAIL: $what\n");
        $failures++;
    }
}

// size => block size, null for none
$cases = [
    0 => null,
    1048575 => null,
    1048576 => 4096,
    1073741824 => 4096,
    1073741825 => 16384,
    4294967295 => 16384,
];
foreach ($cases as $size => $block) {
    check(BlockIndex::blockSize($size) === $block, "a file of $size bytes gets blocks of "
        . var_export(BlockIndex::blockSize($size), true) . ', not ' . var_export($block, true));
}

$work = sys_get_temp_dir() . '/block-index-' . bin2hex(random_bytes(4));
mkdir($work);

/** A stored answer: "BF" and $size bytes, zeros past $written (a hole). */
function storedAnswer(string $path, int $size, string $written = ''): void
{
    file_put_contents($path, 'BF' . $written);
    truncate($path, 2 + $size);
}

function truncate(string $path, int $size): void
{
    $file = fopen($path, 'r+b');
    ftruncate($file, $size);
    fclose($file);
}

/** The header that an index of $blockSize-byte blocks holds, and its size for $size bytes. */
function expectedIndex(int $size, int $blockSize): array
{
    return ['BI' . pack('NNN', BlockIndex::MAGIC, $blockSize, BlockIndex::STRONG_SUM),
        2 + 12 + intdiv($size + $blockSize - 1, $blockSize) * (4 + BlockIndex::STRONG_SUM)];
}

/** Whether making the index of $answer for $size bytes fails, leaving the message in $message. */
function refused(string $answer, int $size, string $target, ?string &$message): bool
{
    try {
        BlockIndex::make($answer, 'BF', $size, $target);
        return false;
    } catch (RuntimeException $e) {
        $message = $e->getMessage();
        return true;
    }
}

try {
    foreach ([1073741825 => 16384, 1048576 + 1 => 4096] as $size => $blockSize) {
        storedAnswer("$work/answer", $size, random_bytes(70000));
        @unlink("$work/index");
        BlockIndex::make("$work/answer", 'BF', $size, "$work/index");
        [$header, $indexSize] = expectedIndex($size, $blockSize);
        $begins = (string) file_get_contents("$work/index", false, null, 0, 14);
        check($begins === $header, "the index of $size bytes begins " . bin2hex($begins));
        check(filesize("$work/index") === $indexSize, "the index of $size bytes has " . filesize("$work/index")
            . " bytes, not $indexSize");
    }
    // The same signature as rdiff makes of the file's own bytes, without the marker.
    $file = random_bytes(1048576 + 5000);
    file_put_contents("$work/file", $file);
    file_put_contents("$work/answer", "BF$file");
    @unlink("$work/index");
    BlockIndex::make("$work/answer", 'BF', strlen($file), "$work/index");
    exec('rdiff signature --block-size=4096 --sum-size=8 ' . escapeshellarg("$work/file") . ' '
        . escapeshellarg("$work/expected"), $output, $status);
    check($status === 0 && 'BI' . file_get_contents("$work/expected") === file_get_contents("$work/index"),
        'the index is not BI and the signature that rdiff makes of the file');

    // A stored answer cut short, an index that is there already, and no rdiff: refused, said.
    truncate("$work/answer", 2 + 1048576);
    @unlink("$work/index");
    check(refused("$work/answer", strlen($file), "$work/index", $message) && str_contains($message, 'describe'),
        'an index of a stored answer shorter than its file was taken');
    file_put_contents("$work/index", 'kept');
    check(refused("$work/answer", 1048576, "$work/index", $message)
        && file_get_contents("$work/index") === 'kept', 'an index replaced a file that was there');
    unlink("$work/index");
    $path = getenv('PATH');
    putenv('PATH=/nonexistent');
    check(refused("$work/answer", 1048576, "$work/index", $message) && str_contains($message, 'cannot run rdiff'),
        'an index was made without rdiff, or the refusal did not name it: ' . ($message ?? ''));
    putenv("PATH=$path");
} finally {
    foreach (glob("$work/*") as $left) {
        unlink($left);
    }
    rmdir($work);
}

if ($failures > 0) {
    exit(1);
}
echo "block index: sizes and rdiff's index checked\n";
