<?php

declare(strict_types=1);

use Qtr5800\ContentStore;
use Qtr5800\DeviceSession;
use Qtr5800\Edges;
use Qtr5800\Features;
use Qtr5800\Response;
use Qtr5800\SignedLinks;

// A signed link to entry f of the list that this session's update check sent, when the check agreed
// to the extension "links": "LK", a line "expires SECONDS" and a line "url URL" for each base URL in
// the order to try (the edges, else this origin). Anything else is refused with ERR: no session, a
// session that did not agree, an index outside the list or after its pass, a list that a later
// publish replaced, no link secret.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$serial = DeviceSession::resume($server->db(...));
$index = $server->request->field('f') ?? '';
$secret = SignedLinks::secret();
$file = $serial === null || $secret === null || !DeviceSession::agreed(Features::LINKS)
    ? null : DeviceSession::listedFile($server->data, $index);
$contents = new ContentStore($server->db(), $server->data);
$name = $file === null ? null : $contents->nameOf($file[0]);
clearstatcache();

if ($name === null || !is_file($contents->path($name)) || filesize($contents->path($name)) !== $file[1]) {
    Response::send('ERR');
} else {
    $expires = time() + SignedLinks::lifetime();
    $bases = Edges::orderFor((new Edges($server->db()))->all(), $serial) ?: [rtrim($server->publicUrl(''), '/')];
    $answer = "LK\nexpires $expires\n";
    foreach ($bases as $base) {
        $answer .= 'url ' . SignedLinks::url($base, $name, $expires, $secret) . "\n";
    }
    Response::send($answer);
}
