<?php

declare(strict_types=1);

// The one entry of every public script: the classes, the logged request and the
// error answer; a script requires this and keeps only what it answers.
require __DIR__ . '/autoload.php';

return \Qtr5800\Server::start();
