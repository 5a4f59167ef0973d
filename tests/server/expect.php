<?php

declare(strict_types=1);

// Checks for server_protocol.sh that are awkward in bash: the binary file list answer and the
// JSON lines of the request log. Exit status 0 when the check holds; otherwise a reason on stderr.

/** @param list<string> $args ANSWER FOLDER then NAME VERSIONED VERSION for each entry, in list order */
function checkList(array $args): ?string
{
    $answer = file_get_contents(array_shift($args));
    $folder = array_shift($args);
    $entries = array_chunk($args, 3);
    if (strlen($answer) !== 4 + 284 * count($entries)) {
        return 'list answer is ' . strlen($answer) . ' bytes, expected ' . (4 + 284 * count($entries));
    }
    if ($answer[0] !== 'L' || unpack('n', $answer, 2)[1] !== count($entries)) {
        return 'list header is ' . bin2hex(substr($answer, 0, 4));
    }
    foreach ($entries as $i => [$name, $versioned, $version]) {
        $file = $folder . '/' . str_replace('\\', '/', $name);
        $expected = str_pad($name, 248, "\0")
            . pack('N', filesize($file))
            . str_pad($version, 15, "\0")
            . chr((int) $versioned)
            . md5_file($file, true);
        $record = substr($answer, 4 + 284 * $i, 284);
        if ($record !== $expected) {
            return "record $i differs:\n got      " . bin2hex($record) . "\n expected " . bin2hex($expected);
        }
    }
    return null;
}

/**
 * @param list<string> $args LOG FOLDER: each FOLDER/<n>.json names keys that line n of LOG (from 1)
 *                           holds with those values
 */
function checkLog(array $args): ?string
{
    [$log, $folder] = $args;
    $lines = file($log, FILE_IGNORE_NEW_LINES);
    $keys = ['method', 'path', 'query', 'user_agent', 'cookie', 'content_type', 'body', 'body_size', 'body_sha256',
        'parts'];
    foreach ($lines as $index => $text) {
        if (array_keys(json_decode($text, true, 512, JSON_THROW_ON_ERROR)) !== $keys) {
            return 'request log line ' . ($index + 1) . " has other keys: $text";
        }
    }
    foreach (glob("$folder/*.json") as $expectation) {
        $line = (int) basename($expectation, '.json');
        if (!isset($lines[$line - 1])) {
            return "request log has no line $line";
        }
        $record = json_decode($lines[$line - 1], true, 512, JSON_THROW_ON_ERROR);
        foreach (json_decode(file_get_contents($expectation), true, 512, JSON_THROW_ON_ERROR) as $key => $value) {
            if ($record[$key] !== $value) {
                return "request log line $line: $key is " . json_encode($record[$key], JSON_UNESCAPED_SLASHES)
                    . ', expected ' . json_encode($value, JSON_UNESCAPED_SLASHES);
            }
        }
    }
    return null;
}

$args = array_slice($argv, 2);
$problem = match ($argv[1] ?? '') {
    'list' => checkList($args),
    'log' => checkLog($args),
};
if ($problem !== null) {
    fwrite(STDERR, $problem . "\n");
    exit(1);
}
