<?php

declare(strict_types=1);

use Qtr5800\Devices;
use Qtr5800\DeviceSession;
use Qtr5800\Registrations;
use Qtr5800\Response;

// The owner's contact details for the device of this session; the device then awaits confirmation.
$server = require dirname(__DIR__, 2) . '/lib/bootstrap.php';
$request = $server->request;
$serial = DeviceSession::resume($server->db(...));

$values = [];
foreach (Registrations::FIELDS as $field) {
    $values[$field] = Registrations::decode($request->field($field) ?? '');
}
$lang = $request->field('lang');
$wellFormed = !in_array(null, $values, true)
    && ($lang === null || preg_match('/^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})?$/', $lang) === 1);

if ($serial === null || !$wellFormed) {
    Response::send('Error');
} else {
    $db = $server->db();
    $db->beginTransaction();
    (new Registrations($db))->add($serial, $values, $lang);
    if ((new Devices($db))->setState($serial, Devices::PENDING)) {
        $db->commit();
        Response::send(' Done');
    } else {
        $db->rollBack();
        Response::send('Error');
    }
}
