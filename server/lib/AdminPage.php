<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The operators' page, /admin/: nothing but its login form without a login, refused outright from
 * addresses outside QTR5800_ADMIN_NETWORKS; a login throttled as the devices' is; every change a
 * POST with the session's token, answered by a redirect to the view. Plain HTML: no script.
 */
final class AdminPage
{
    /** The login throttle's counts of operators, apart from the devices'. */
    private const THROTTLE_SCOPE = 'admin:';
    private const STYLE = 'body{font:14px/1.4 "Noto Sans","Noto Sans CJK JP",sans-serif;margin:1.5em;color:#212121}'
        . 'h1{font-size:1.4em;margin:0 0 .4em}h2{font-size:1.15em;margin:1.4em 0 .5em}header{display:flex;gap:1em;'
        . 'align-items:baseline;flex-wrap:wrap}header form{display:inline}table{border-collapse:collapse}'
        . 'th,td{border:1px solid #bdbdbd;padding:.25em .5em;text-align:left;vertical-align:top}th{background:#eeeeee}'
        . 'td.number{text-align:right}tr.replaced{color:#757575}td form{display:inline-block;margin:0 .3em .2em 0}'
        . '.notice{padding:.5em;background:#e8f5e9;border:1px solid #2e7d32}.notice.failed{background:#ffebee;'
        . 'border-color:#c62828}.login label{display:block;margin:.4em 0}small{color:#616161}';

    private readonly AdminTexts $texts;

    public function __construct(private readonly Server $server)
    {
        $this->texts = AdminTexts::forAcceptLanguage((string) ($_SERVER['HTTP_ACCEPT_LANGUAGE'] ?? ''));
    }

    public function serve(): void
    {
        header("Content-Security-Policy: default-src 'none'; style-src 'sha256-"
            . base64_encode(hash('sha256', self::STYLE, true)) . "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
        header('X-Content-Type-Options: nosniff');
        header('Referrer-Policy: no-referrer');
        if (!AdminNetworks::allows($this->server->request->address, (string) getenv('QTR5800_ADMIN_NETWORKS'))) {
            Response::send('Forbidden', status: 403);
            return;
        }
        $https = !in_array(strtolower((string) ($_SERVER['HTTPS'] ?? '')), ['', 'off'], true);
        // A visitor without a login's cookie gets the form without a session, so visits cost no rows.
        if (isset($_COOKIE[AdminSession::COOKIE]) || $this->server->request->method === 'POST') {
            AdminSession::start($this->server->db(), $this->path(), $https);
        }
        header('Cache-Control: no-store');
        if ($this->server->request->method === 'POST') {
            $this->change();
        } elseif (AdminSession::operator() === null) {
            $this->page($this->loginForm(), isset($_GET['log']) ? 403 : 200);
        } elseif (isset($_GET['log']) && is_string($_GET['log'])) {
            $this->sendLog($_GET['log']);
        } else {
            $this->fleet();
        }
    }

    /** The page's own path, below the host's root like the scripts. */
    private function path(): string
    {
        return rtrim(dirname($_SERVER['SCRIPT_NAME'] ?? '/admin/index.php', 2), '/') . '/admin/';
    }

    private function change(): void
    {
        parse_str($this->server->request->body, $form);
        $action = is_string($form['do'] ?? null) ? $form['do'] : '';
        if ($action === 'login') {
            $this->logIn((string) ($form['name'] ?? ''), (string) ($form['password'] ?? ''));
            return;
        }
        $operator = AdminSession::operator();
        if ($operator === null) {
            $this->page($this->loginForm(), 403);
            return;
        }
        if (!AdminSession::tokenMatches(is_string($form['csrf'] ?? null) ? $form['csrf'] : null)) {
            $this->page('<p class="notice failed">' . Html::text($this->texts->text('refused'))
                . ' <a href="./">' . Html::text($this->texts->text('title')) . '</a></p>', 403);
            return;
        }
        if ($action === 'logout') {
            AdminSession::logOut();
            $this->redirect();
            return;
        }
        $track = Rollout::TRACKS[is_string($form['track'] ?? null) ? $form['track'] : ''] ?? null;
        try {
            $rollout = new Rollout($this->server->db(), $this->server->data);
            $share = RolloutShare::parsePercent(is_string($form['share'] ?? null) ? trim($form['share']) : '');
            $release = match (true) {
                $track === null => throw new \InvalidArgumentException('no such publication'),
                $action === 'widen' && $share !== null => $rollout->widen($track, $share),
                $action === 'widen' => throw new \InvalidArgumentException('a share is a percentage from 0 to 100'),
                $action === 'pause' => $rollout->pause($track),
                $action === 'halt' => $rollout->halt($track, $operator),
                $action === 'complete' => $rollout->complete($track),
                default => throw new \InvalidArgumentException('no such change'),
            };
            AdminSession::tell($this->texts->text("done-$action", $release['id'], RolloutShare::percent($release['share'])),
                false);
        } catch (\InvalidArgumentException $e) {
            AdminSession::tell($this->texts->text('change-refused', $e->getMessage()), true);
        }
        $this->redirect();
    }

    private function logIn(string $name, string $password): void
    {
        $db = $this->server->db();
        $throttle = new LoginThrottle($db, new RequestLog($this->server->data, RequestLog::EVENTS), null, self::THROTTLE_SCOPE);
        if ($throttle->authenticate(new Operators($db), $name, $password, $this->server->request->address) === null) {
            $this->page('<p class="notice failed">' . Html::text($this->texts->text('login-failed')) . '</p>'
                . $this->loginForm(), 403);
            return;
        }
        AdminSession::logIn($name);
        $this->redirect();
    }

    private function fleet(): void
    {
        $days = ctype_digit((string) ($_GET['days'] ?? '')) ? max(1, min(14, (int) $_GET['days'])) : 3;
        $from = ctype_digit((string) ($_GET['from'] ?? '')) ? (int) $_GET['from'] : 0;
        $notice = AdminSession::takeNotice();
        $token = AdminSession::token();
        $header = '<header><span>' . Html::text($this->texts->text('logged-in-as', (string) AdminSession::operator()))
            . '</span>' . Html::form('./', $token, ['do' => 'logout'], '<button>' . Html::text($this->texts->text('logout'))
            . '</button>') . '</header>';
        $told = $notice === null ? '' : '<p class="notice' . ($notice[1] ? ' failed' : '') . '">' . Html::text($notice[0]) . '</p>';
        $this->page($header . $told . (new AdminFleetView($this->server->db(), $this->server->data, $this->texts, $token))
            ->html($days, $from));
    }

    /** An uploaded log, below the logs folder; only a path made of safe names reaches the disk. */
    private function sendLog(string $path): void
    {
        $names = explode('/', $path);
        $safe = count($names) >= 2 && SafeName::isRelativePath($path);
        if (!$safe || !is_file($this->server->data->path("logs/$path"))) {
            Response::send('Not found', status: 404);
            return;
        }
        header('Content-Disposition: attachment; filename="' . preg_replace('/[^A-Za-z0-9._-]/', '_', end($names)) . '"');
        Response::sendFile($this->server->data, "logs/$path", 'application/octet-stream');
    }

    private function loginForm(): string
    {
        return '<form method="post" action="./" class="login"><input type="hidden" name="do" value="login">'
            . '<label>' . Html::text($this->texts->text('name')) . '<br><input name="name" autocomplete="username" required></label>'
            . '<label>' . Html::text($this->texts->text('password'))
            . '<br><input type="password" name="password" autocomplete="current-password" required></label>'
            . '<button>' . Html::text($this->texts->text('login')) . '</button></form>';
    }

    private function page(string $body, int $status = 200): void
    {
        $title = Html::text($this->texts->text('title'));
        Response::send('<!DOCTYPE html><html lang="' . $this->texts->language() . '"><head><meta charset="utf-8">'
            . '<meta name="viewport" content="width=device-width, initial-scale=1"><title>' . $title . '</title><style>'
            . self::STYLE . '</style></head><body><h1>' . $title . '</h1>' . $body . '</body></html>',
            'text/html; charset=utf-8', $status);
    }

    /** After a change, the view again (POST, redirect, GET), so that a reload changes nothing. */
    private function redirect(): void
    {
        header('Location: ./');
        Response::send('', status: 303);
    }
}
