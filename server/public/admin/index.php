<?php

declare(strict_types=1);

use Qtr5800\AdminPage;

// The operators' page: the fleet, the rollout and its steering, behind a login of its own.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
(new AdminPage($server))->serve();
