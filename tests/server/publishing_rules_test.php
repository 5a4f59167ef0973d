<?php

declare(strict_types=1);

// Card names that the publishing rules must refuse or take, as the updater would.
require dirname(__DIR__, 2) . '/server/lib/autoload.php';

use Qtr5800\PublishingRules;

$rules = PublishingRules::load();
$cases = [
    // name => taken
    'app\\main.bin' => true,
    'sub\\qtr5800.exe' => true,
    'ver.dat.bak' => true,
    'doc\\日本.txt' => true,
    '' => false,
    '\\abs.bin' => false,
    '/abs.bin' => false,
    'a/b.bin' => false,
    '..' => false,
    'a\\..\\b.bin' => false,
    '.\\a.bin' => false,
    'a\\\\b.bin' => false,
    'a\\' => false,
    'C:x.bin' => false,
    'C:\\x.bin' => false,
    'a:b' => false,
    'qtr5800.exe' => false,
    'New_Qtr5800.EXE' => false,
    'old_qtr5800.exe' => false,
    'old_qtr5800.exe\\dm\\x.bin' => false,
    'Pass.ini\\x.bin' => false,
    'ver.dat' => false,
    'pass.ini' => false,
    'x.qtrtmp' => false,
    'maps\\x.qtrtmp\\y.bin' => false,
    'sub\\x.QTRTMP' => false,
    'logs\\device.log' => false,
    'LOGS\\sub\\x.log' => false,
    'logs' => true,
    'sub\\logs\\x.log' => true,
    // as FAT and exFAT resolve names
    'qtr5800.exe.' => false,
    'QTR5800.EXE ' => false,
    'pass.ini.' => false,
    'NEW_QT~1.EXE' => false,
    'NE1F3A~1.EXE' => false,
    'QTR580~1.LOC' => false,
    'qtr5800.lock' => false,
    'QTR5800.CAT' => false,
    'QTR580~1.CAT' => false,
    'Resume.QTRPART' => false,
    'resume.qtrrec ' => false,
    'RESUME~1.QTR' => false,
    'sub\\resume.qtrpart' => true,
    'RECEIV~1.QTR' => false,
    'logs.\\x' => false,
    'CON' => false,
    'sub\\aux.txt' => false,
    'a<b.bin' => false,
    "a\x01.bin" => false,
    '...\\x.bin' => false,
    'MAPS~1.BIN' => true,
    'straße.bin' => true,
    'com10.bin' => true,
];
$failures = 0;
foreach ($cases as $name => $taken) {
    $problem = $rules->cardNameProblem((string) $name);
    if (($problem === null) !== $taken) {
        fwrite(STDERR, "FAIL: '$name' " . ($taken ? "refused: $problem" : 'taken') . "\n");
        $failures++;
    }
}
foreach ([[0, false], [1, true], [65535, true], [65536, false]] as [$count, $taken]) {
    if ((PublishingRules::entryCountProblem($count) === null) !== $taken) {
        fwrite(STDERR, "FAIL: a list of $count files\n");
        $failures++;
    }
}
foreach ([[0xFFFFFFFF, true], [0x100000000, false]] as [$size, $taken]) {
    if ((PublishingRules::fileSizeProblem('f', $size) === null) !== $taken) {
        fwrite(STDERR, "FAIL: a file of $size bytes\n");
        $failures++;
    }
}
foreach ([[['Maps\\a.bin', 'maps\\A.BIN'], false], [['a.bin', 'a.bin. '], false], [['ß.bin', 'SS.bin'], true],
          [['maps\\a.bin', 'maps\\b.bin'], true]] as [$names, $taken]) {
    if ((PublishingRules::pairProblem($names) === null) !== $taken) {
        fwrite(STDERR, 'FAIL: the pair ' . implode(', ', $names) . "\n");
        $failures++;
    }
}
exit($failures === 0 ? 0 : 1);
