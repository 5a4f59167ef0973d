<?php

declare(strict_types=1);

// Device sessions in the database: what one request writes the next one reads, whatever its bytes;
// a session ends session.gc_maxlifetime seconds after its last request, and only expired ones go.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\Database;
use Qtr5800\DataDir;
use Qtr5800\Files;
use Qtr5800\SessionStore;

$root = sys_get_temp_dir() . '/session-store-' . bin2hex(random_bytes(4));
$db = Database::open(new DataDir($root));
$store = new SessionStore($db);
ini_set('session.gc_maxlifetime', '1440');
$failures = [];
$expect = static function (bool $holds, string $what) use (&$failures): void {
    if (!$holds) {
        $failures[] = $what;
    }
};

$bytes = "serial|s:4:\"S100\";\0\xff\xfe" . str_repeat('x', 70000);
$store->write('live', $bytes);
$expect($store->read('live') === $bytes, 'a session does not read back byte for byte');
$expect($store->validateId('live'), 'a live session is not valid');
$expect($store->read('unknown') === '' && !$store->validateId('unknown'), 'an unknown session reads as something');

$store->write('old', 'serial|s:4:"S200";');
$db->exec('UPDATE sessions SET expires_at = ' . (time() - 1) . " WHERE id = 'old'");
$expect($store->read('old') === '', 'an expired session still reads');
$expect(!$store->validateId('old'), 'an expired session is still valid');
$store->write('touched', 'x');
$db->exec('UPDATE sessions SET expires_at = ' . (time() + 5) . " WHERE id = 'touched'");
$store->updateTimestamp('touched', 'x');
$expires = (int) $db->query("SELECT expires_at FROM sessions WHERE id = 'touched'")->fetchColumn();
$expect($expires >= time() + 1400, 'a request does not prolong its session');

$store->gc(1440);
$left = $db->query('SELECT id FROM sessions ORDER BY id')->fetchAll(PDO::FETCH_COLUMN);
$expect($left === ['live', 'touched'], 'clean-up left ' . implode(',', $left));
$store->destroy('live');
$expect($store->read('live') === '', 'a destroyed session still reads');

Files::removeTree($root);
foreach ($failures as $failure) {
    fwrite(STDERR, "FAIL: $failure\n");
}
exit($failures === [] ? 0 : 1);
