<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/** What every public script starts with: the data folder, the logged request and the database. */
final class Server
{
    /** The first folder of a staged file's download URL, before its kind. */
    public const STAGED_DOWNLOADS = 'staged';
    private ?PDO $db = null;

    private function __construct(public readonly DataDir $data, public readonly Request $request)
    {
    }

    public static function start(): self
    {
        header_remove('X-Powered-By');
        set_exception_handler(static function (\Throwable $e): void {
            error_log('qtr5800 server: ' . $e->getMessage() . ' at ' . $e->getFile() . ':' . $e->getLine());
            if (!headers_sent()) {
                Response::send('ERR', status: 500);
            }
        });
        $data = DataDir::fromEnvironment();
        $request = Request::capture($data, BodyLimit::forScript($_SERVER['SCRIPT_NAME'] ?? ''));
        // The answer is out by now: an answer log that cannot be written is the operator's to mend,
        // and changes nothing for the device.
        register_shutdown_function(static function () use ($data, $request): void {
            try {
                (new RequestLog($data, RequestLog::ANSWERS))->append(Response::logRecord($request->path));
            } catch (\Throwable $e) {
                error_log('qtr5800 server: ' . $e->getMessage());
            }
        });
        if ($request->tooLarge) {
            Response::send('Request Entity Too Large', status: 413);
            exit;
        }
        return new self($data, $request);
    }

    public function db(): PDO
    {
        return $this->db ??= Database::open($this->data);
    }

    /** A URL of a file under the public folder, on the host and port that this request reached. */
    public function publicUrl(string $path): string
    {
        // The scripts live one folder below the public root, which may itself be below the host's root.
        $root = rtrim(dirname($_SERVER['SCRIPT_NAME'] ?? '/script/x.php', 2), '/');
        return $this->request->origin() . $root . '/' . $path;
    }

    /** The URL under which download.php serves a published file, or a staged one. */
    public function downloadUrl(string $kind, string $name, bool $staged = false): string
    {
        return $this->publicUrl('download.php/' . ($staged ? self::STAGED_DOWNLOADS . '/' : '') . $kind . '/'
            . rawurlencode($name));
    }
}
