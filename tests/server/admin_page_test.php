<?php

declare(strict_types=1);

// The operators' page in headless Chromium, as admin_page.sh prepared its fleet; devices and
// requests without the browser go through PHP's own streams. Exit status 0 when every check held.
//   admin_page_test.php DRIVER BASE ADMIN WORK PICTURES SPKI
require __DIR__ . '/webdriver.php';

[, $driver, $base, $adminCommand, $work, $pictures, $spki] = $argv;
$failures = 0;
$check = static function (bool $holds, string $what) use (&$failures): void {
    if (!$holds) {
        fwrite(STDERR, "FAIL: $what\n");
        $failures++;
    }
};

/**
 * One request; returns [status, headers, body]. $from names the address it comes from.
 *
 * @param list<string> $headers
 */
function request(string $method, string $url, string $body = '', array $headers = [], ?string $from = null): array
{
    $options = ['http' => ['method' => $method, 'ignore_errors' => true, 'follow_location' => 0, 'timeout' => 30,
        'header' => implode("\r\n", ['User-Agent: qvs-updater/1.0', 'Content-Type: application/x-www-form-urlencoded',
            ...$headers]), 'content' => $body]];
    $ca = (string) getenv('CURL_CA_BUNDLE');
    if ($ca !== '') {
        $options['ssl'] = ['cafile' => $ca, 'peer_name' => '127.0.0.1'];
    }
    if ($from !== null) {
        $options['socket'] = ['bindto' => "$from:0"];
    }
    $answer = file_get_contents($url, false, stream_context_create($options));
    $status = (int) (explode(' ', $http_response_header[0] ?? '')[1] ?? 0);
    return [$status, $http_response_header ?? [], $answer === false ? '' : $answer];
}

/** A device's check, then each body posted on its session; the folder of the list it got. */
function pass(string $base, string $serial, string ...$bodies): string
{
    [, $headers, $answer] = request('POST', "$base/script/update.php", "serial=$serial&pwd=pw&clientversion=306",
        ['X-QTR5800-Features: resume, report']);
    $cookie = '';
    foreach ($headers as $header) {
        if (preg_match('/^Set-Cookie: (PHPSESSID=[^;]+)/i', $header, $match) === 1) {
            $cookie = $match[1];
        }
    }
    foreach ($bodies as $body) {
        request('POST', "$base/script/get.php", $body, ["Cookie: $cookie"]);
    }
    // The list's one file is sys\FOLDER.bin.
    return str_starts_with($answer, 'L') ? basename(strtr(rtrim(substr($answer, 4, 248), "\0"), '\\', '/'), '.bin')
        : $answer;
}

$admin = static fn(string ...$args): string => (string) shell_exec(escapeshellarg($adminCommand) . ' '
    . implode(' ', array_map('escapeshellarg', $args)));
$share = static fn(): string => explode("\t", explode("\n", $admin('rollout'))[1] ?? '')[4] ?? '';
$logIn = static function (WebDriver $browser, string $name, string $password) use ($base): void {
    $browser->open("$base/admin/");
    $browser->type('input[name=name]', $name);
    $browser->type('input[name=password]', $password);
    $browser->click('form.login button');
};

$browser = new WebDriver($driver, "$work/profile-en", 'en-GB', $spki === '' ? null : $spki);
try {
    // Nothing but the login form without a login, the logs included.
    foreach (["$base/admin/", "$base/admin/?log=QTR000006%2F2027-01%2Fengine.log"] as $url) {
        $browser->open($url);
        $page = $browser->source();
        $check(str_contains($page, 'name="password"') && !str_contains($page, 'QTR000001')
            && !str_contains($page, 'Publications'), "without a login, $url shows more than the login form");
    }
    $check(request('GET', "$base/admin/?log=QTR000006%2F2027-01%2Fengine.log")[0] === 403, 'a log without a login');

    $logIn($browser, 'alice', 'right-1');
    $page = $browser->sourceWith('Logged in as');
    $check(str_contains($page, 'Logged in as alice') && str_contains($page, 'QTR000012'), 'the fleet view after the login');
    $cookies = array_column($browser->cookies(), null, 'name');
    $login = $cookies['qtr5800_admin'] ?? [];
    $check(($login['httpOnly'] ?? false) === true && ($login['sameSite'] ?? '') === 'Strict', 'the login cookie: '
        . json_encode($login));

    // A change without the session's token, or with another, is refused and changes nothing.
    foreach (['do=widen&track=list&share=100', 'do=widen&track=list&share=100&csrf=00ff'] as $body) {
        [$status] = request('POST', "$base/admin/", $body, ['Cookie: qtr5800_admin=' . ($login['value'] ?? '')]);
        $check($status === 403, "$body answered $status");
    }
    $check($share() === '0', 'the share after refused changes: ' . $share());

    // Widened from the page, the next device's check gets the staged list.
    $check(pass($base, 'QTR000012') === 'release-1', 'a device before the rollout was widened');
    $browser->type('form:has(input[name=share]) input[name=share]', '100');
    $browser->click('form:has(input[name=share]) button');
    $check(str_contains($browser->sourceWith('is offered to'), 'is offered to 100 % of the fleet.'),
        'the notice of the widening');
    $check($share() === '100', 'the share after widening from the page: ' . $share());
    $check(pass($base, 'QTR000012') === 'release-2', "the next device's check after the widening");
    foreach ([1 => 0, 2 => 0, 3 => 6, 4 => 0, 5 => 0] as $n => $code) {
        pass($base, "QTR00000$n", 'f=0', "f=-1&r=$code");
    }

    // The fleet view: the rollout's counts, the chart, the devices with their logs, the registrations.
    $browser->open("$base/admin/");
    $page = $browser->source();
    foreach (['File list: release-2', '6 (card not written): 1', '<svg', 'Garage &lt;Yamada&gt;', '山田 花子',
        '11 (not signed by the maker)', 'halts above 50 % failed of at least 20 reports'] as $shown) {
        $check(str_contains($page, $shown), "the fleet view does not show $shown");
    }
    $link = (string) $browser->attribute('a[href^="?log="]', 'href');
    [$status, , $log] = request('GET', "$base/admin/" . $link, '', ['Cookie: qtr5800_admin=' . ($login['value'] ?? '')]);
    $check($status === 200 && $log === file_get_contents("$work/engine.log"), "the log behind $link");
    // Nothing but an uploaded log, whatever the path asks for.
    foreach (['..%2F..%2Frequests.log', 'QTR000006%2F..%2F..%2Frequests.log', 'QTR000006', '%2Fetc%2Fpasswd',
        'QTR000006%2F2027-01%2F%00engine.log'] as $path) {
        [$status, , $answer] = request('GET', "$base/admin/?log=$path", '', ['Cookie: qtr5800_admin=' . ($login['value'] ?? '')]);
        $check($status === 404 && $answer === 'Not found', "the log $path answered $status");
    }
    file_put_contents("$pictures/admin-fleet-en.png", $browser->screenshot());

    $browser->click('header button');
    $check(str_contains($browser->sourceWith('name="password"'), 'name="password"'), 'the login form after logging out');
    $browser->open("$base/admin/");
    $check(!str_contains($browser->source(), 'QTR000001'), 'the fleet view after logging out');

    // Ten wrong passwords hold the name back from this address, a right one too; not from another.
    // Each is answered before the next is sent (a browser that moves on may never send a form).
    for ($n = 0; $n < 10; $n++) {
        $check(request('POST', "$base/admin/", 'do=login&name=bob&password=wrong')[0] !== 303, 'a wrong password let in');
    }
    $logIn($browser, 'bob', 'right-2');
    $check(str_contains($browser->sourceWith('too many wrong passwords'), 'too many wrong passwords'),
        'the right password after ten wrong ones');
    $check(request('POST', "$base/admin/", 'do=login&name=bob&password=right-2', [], '127.0.0.2')[0] === 303,
        'the right password from another address');
} finally {
    $browser->quit();
}

$japanese = new WebDriver($driver, "$work/profile-ja", 'ja', $spki === '' ? null : $spki);
try {
    $logIn($japanese, 'alice', 'right-1');
    $page = $japanese->sourceWith('公開とロールアウト');
    $check(str_contains($page, 'lang="ja"') && str_contains($page, '公開とロールアウト'), 'the fleet view in Japanese');
    file_put_contents("$pictures/admin-fleet-ja.png", $japanese->screenshot());
} finally {
    $japanese->quit();
}

exit($failures === 0 ? 0 : 1);
