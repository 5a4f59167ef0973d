<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The operators' texts in English and Japanese: the page's language follows the browser's
 * (Accept-Language); qtr-admin speaks English. "%s" and "%d" take values in order.
 */
final class AdminTexts
{
    public const ENGLISH = 'en';
    public const JAPANESE = 'ja';

    private const TEXTS = [
        'title' => ['QTR5800 update server', 'QTR5800 アップデートサーバー'],
        'login' => ['Log in', 'ログイン'],
        'logout' => ['Log out', 'ログアウト'],
        'name' => ['Name', '名前'],
        'password' => ['Password', 'パスワード'],
        'login-failed' => ['The name or the password is wrong, or too many wrong passwords came from this address: '
            . 'wait ten minutes.', '名前かパスワードが違います。または、このアドレスから誤ったパスワードが多すぎます。10分お待ちください。'],
        'refused' => ['The request was refused: reload the page and try again.',
            'リクエストは拒否されました。ページを再読み込みしてやり直してください。'],
        'logged-in-as' => ['Logged in as %s', '%s としてログイン中'],
        'publications' => ['Publications and rollout', '公開とロールアウト'],
        'chart' => ['Passes per hour, last %d days', '1時間ごとの更新（過去%d日）'],
        'devices' => ['Devices', 'デバイス'],
        'registrations' => ['Registrations', '登録'],
        'id' => ['No.', '番号'],
        'what' => ['What', '内容'],
        'published' => ['Published (UTC)', '公開日時（UTC）'],
        'state' => ['State', '状態'],
        'share' => ['Share', '割合'],
        'offered' => ['Offered', '配信'],
        'complete' => ['Complete', '完了'],
        'failed' => ['Failed', '失敗'],
        'stopped' => ['Stopped by the owner', '所有者による中止'],
        'unknown' => ['Unknown', '不明'],
        'by-code' => ['by exit code', '終了コード別'],
        'halted-how' => ['Halted', '停止'],
        'steer' => ['Steer', '操作'],
        'widen' => ['Widen', '拡大'],
        'pause' => ['Pause', '一時停止'],
        'halt' => ['Halt', '停止'],
        'complete-action' => ['Complete', '全体へ公開'],
        'track-list' => ['File list: %s', 'ファイル一覧: %s'],
        'track-windows-x86_64' => ['Windows updater %s', 'Windows 用アップデーター %s'],
        'track-linux-x86_64' => ['Linux updater %s', 'Linux 用アップデーター %s'],
        'state-staged' => ['rolling out', 'ロールアウト中'],
        'state-paused' => ['paused', '一時停止中'],
        'state-halted' => ['halted', '停止'],
        'state-complete' => ['every device', '全デバイス'],
        'state-replaced' => ['replaced', '置き換え済み'],
        'halted-by-threshold' => ['%s by its failure threshold: %d of %d reports failed (%s %%), over %s %%',
            '%s 失敗しきい値により停止: %d / %d 件の報告が失敗（%s %%）、しきい値 %s %% を超過'],
        'halted-by' => ['%s by %s', '%s %s が停止'],
        'threshold' => ['halts above %s %% failed of at least %d reports', '%2$d 件以上の報告で失敗が %1$s %% を超えると停止'],
        'done-widen' => ['Publication %d is offered to %s %% of the fleet.', '公開 %d を全体の %s %% に配信します。'],
        'done-pause' => ['Publication %d is paused: no device that has not taken it gets it.',
            '公開 %d を一時停止しました。まだ受け取っていないデバイスには配信しません。'],
        'done-halt' => ['Publication %d is halted.', '公開 %d を停止しました。'],
        'done-complete' => ['Publication %d goes to every device.', '公開 %d を全デバイスに配信します。'],
        'change-refused' => ['The change was refused: %s', '変更は拒否されました: %s'],
        'serial' => ['Serial', 'シリアル番号'],
        'device-state' => ['Registration', '登録状態'],
        'device-registered' => ['registered', '登録済み'],
        'device-unregistered' => ['not registered', '未登録'],
        'device-pending' => ['awaiting confirmation', '確認待ち'],
        'last-check' => ['Last check (UTC)', '最終確認（UTC）'],
        'list-held' => ['List held', '保持している一覧'],
        'last-outcome' => ['Last outcome', '最後の結果'],
        'logs' => ['Uploaded logs', 'アップロードされたログ'],
        'submitted' => ['Submitted (UTC)', '送信日時（UTC）'],
        'contact' => ['Name and company', '名前と会社'],
        'address' => ['Address', '住所'],
        'phone' => ['Phone, e-mail', '電話・メール'],
        'none' => ['none', 'なし'],
        'more' => ['Next %d', '次の%d件'],
        'code-0' => ['complete', '完了'],
        'code-2' => ['server not reached', 'サーバーに接続できない'],
        'code-5' => ['download failed', 'ダウンロード失敗'],
        'code-6' => ['card not written', 'カードに書き込めない'],
        'code-7' => ['updater not verified', 'アップデーターを検証できない'],
        'code-8' => ['answer not understood', '応答を理解できない'],
        'code-10' => ['card busy', 'カード使用中'],
        'code-11' => ['not signed by the maker', 'メーカーの署名なし'],
        'code-130' => ['interrupted', '中断'],
        'code-143' => ['terminated', '終了'],
    ];

    private function __construct(private readonly int $column)
    {
    }

    public static function english(): self
    {
        return new self(0);
    }

    /**
     * The language of an Accept-Language header: Japanese when it ranks Japanese above English,
     * otherwise English.
     */
    public static function forAcceptLanguage(string $header): self
    {
        $best = [self::ENGLISH => -1.0, self::JAPANESE => -1.0];
        foreach (explode(',', $header) as $position => $range) {
            if (preg_match('/^\s*([A-Za-z]{1,8})(?:-[A-Za-z0-9]{1,8})*\s*(?:;\s*q\s*=\s*([01](?:\.\d{0,3})?))?\s*$/',
                $range, $match) !== 1) {
                continue;
            }
            $language = strtolower($match[1]);
            // Earlier ranges win among equal weights.
            $weight = (float) ($match[2] ?? '1') - $position / 10000;
            if (isset($best[$language]) && $weight > $best[$language]) {
                $best[$language] = $weight;
            }
        }
        return new self($best[self::JAPANESE] > 0 && $best[self::JAPANESE] > $best[self::ENGLISH] ? 1 : 0);
    }

    public function language(): string
    {
        return $this->column === 1 ? self::JAPANESE : self::ENGLISH;
    }

    /** The text of $key with $values in place of its placeholders. */
    public function text(string $key, string|int ...$values): string
    {
        $text = self::TEXTS[$key][$this->column] ?? $key;
        return $values === [] ? str_replace('%%', '%', $text) : vsprintf($text, $values);
    }

    /** "6 (card not written)", or the number alone for a code without a name. */
    public function code(int $code): string
    {
        return isset(self::TEXTS["code-$code"]) ? "$code (" . $this->text("code-$code") . ')' : (string) $code;
    }

    /** What the release is: "File list: software", "Windows updater 308 qtr5800.exe". */
    public function release(array $release): string
    {
        $name = array_search($release['track'], Rollout::TRACKS, true);
        return $this->text('track-' . ($name === false ? 'list' : $name), $release['label']);
    }

    /** When and why a halted release halted; empty for one that did not halt. */
    public function halt(array $release): string
    {
        if ($release['halted_by'] === null) {
            return '';
        }
        $when = gmdate('Y-m-d\TH:i:s\Z', $release['halted_at']);
        if ($release['halted_by'] !== Releases::BY_THRESHOLD) {
            return $this->text('halted-by', $when, $release['halted_by']);
        }
        $share = intdiv($release['halt_failed'] * RolloutShare::WHOLE, max(1, $release['halt_reports']));
        return $this->text('halted-by-threshold', $when, $release['halt_failed'], $release['halt_reports'],
            RolloutShare::percent($share), RolloutShare::percent($release['halt_at']));
    }

    /** The failure threshold of a release, or empty without one. */
    public function threshold(array $release): string
    {
        return $release['halt_at'] === null ? ''
            : $this->text('threshold', RolloutShare::percent($release['halt_at']), $release['halt_after']);
    }
}
