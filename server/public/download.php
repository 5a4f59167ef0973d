<?php

declare(strict_types=1);

use Qtr5800\Publications;
use Qtr5800\Response;
use Qtr5800\Server;

// Published files by URL: /download.php/<kind>/<name>, and the updater's signature beside it; a
// staged one under /download.php/staged/<kind>/<name>.
$server = require dirname(__DIR__) . '/lib/bootstrap.php';
$path = explode('/', ltrim($_SERVER['PATH_INFO'] ?? '', '/'), 3);
$staged = count($path) === 3 && $path[0] === Server::STAGED_DOWNLOADS;
[$kind, $name] = array_pad($staged ? array_slice($path, 1) : [$path[0], implode('/', array_slice($path, 1))], 2, '');
$published = Publications::isDownloadKind($kind)
    ? (new Publications($server->db(), $server->data, $staged))->find($kind)
    : null;

if ($server->request->method !== 'GET' && $server->request->method !== 'HEAD') {
    Response::send('Method not allowed', status: 405);
} elseif ($published !== null && $name === $published['name']) {
    $type = $kind === Publications::MANUAL ? 'application/pdf' : 'application/octet-stream';
    Response::sendFile($server->data, $published['stored'], $type);
} elseif ($published !== null && $published['signature'] !== null
    && $name === $published['name'] . Publications::SIGNATURE_SUFFIX) {
    Response::sendFile($server->data, $published['signature'], 'application/octet-stream');
} else {
    Response::send('Not found', status: 404);
}
