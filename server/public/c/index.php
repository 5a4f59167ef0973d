<?php

declare(strict_types=1);

use Qtr5800\ContentAnswer;

// GET /c/NAME?md5=TOKEN&expires=SECONDS: a published file under its content name, for a signed
// link (the extension "links"). PHP's built-in server leads every /c/ path here; behind nginx its
// own location answers these paths (secure_link, one range) and this script is never reached.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
ContentAnswer::serve($server);
