<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * The current HTTP request with its body as the device sent it. Form values arrive unescaped,
 * so a form body is split on "&" and the first "=" and never url-decoded.
 */
final class Request
{
    public readonly string $method;
    public readonly string $path;
    public readonly string $query;
    public readonly ?string $userAgent;
    public readonly ?string $cookie;
    public readonly ?string $contentType;
    /** The peer's address, which failed logins are counted by. */
    public readonly string $address;
    /** The raw body of a form post, else "". */
    public readonly string $body;
    /** The body's size, as received or (when refused unread) as announced. */
    public readonly int $bodySize;
    /** The body was larger than the script takes, and was not read. */
    public readonly bool $tooLarge;
    /** @var list<Part> */
    public readonly array $parts;
    /** The body claimed to be multipart but could not be read as such. */
    public readonly bool $malformed;
    /** @var array<string, string> */
    private array $fields = [];

    /** Bytes of a form body that the request log keeps. */
    public const LOGGED_BODY = 4096;

    private function __construct(DataDir $data, int $bodyLimit)
    {
        $this->method = $_SERVER['REQUEST_METHOD'] ?? 'GET';
        $this->path = explode('?', $_SERVER['REQUEST_URI'] ?? '/', 2)[0];
        $this->query = $_SERVER['QUERY_STRING'] ?? '';
        $this->userAgent = $_SERVER['HTTP_USER_AGENT'] ?? null;
        $this->cookie = $_SERVER['HTTP_COOKIE'] ?? null;
        // FastCGI passes an empty CONTENT_TYPE for a request without one.
        $contentType = $_SERVER['CONTENT_TYPE'] ?? $_SERVER['HTTP_CONTENT_TYPE'] ?? '';
        $this->contentType = $contentType === '' ? null : $contentType;
        $this->address = (string) ($_SERVER['REMOTE_ADDR'] ?? '');

        $mediaType = strtolower(trim(explode(';', $this->contentType ?? '', 2)[0]));
        $body = '';
        $parts = [];
        $malformed = false;
        $announced = BodyLimit::announced();
        $this->tooLarge = $announced !== null && $announced > $bodyLimit;
        if ($this->tooLarge) {
            $mediaType = '';
        }
        if ($mediaType === 'application/x-www-form-urlencoded') {
            // php://input keeps a form body even where PHP has parsed it into $_POST.
            $body = (string) file_get_contents('php://input', false, null, 0, $bodyLimit + 1);
            if (strlen($body) > $bodyLimit) {
                $this->tooLarge = true;
                $body = '';
            }
            $this->fields = self::splitForm($body);
        } elseif ($mediaType === 'multipart/form-data') {
            try {
                $parts = self::readMultipart($this->contentType, $data);
            } catch (MalformedBody) {
                $malformed = true;
            }
            foreach ($parts as $part) {
                if (!$part->isFile()) {
                    $this->fields[$part->name] ??= $part->value;
                }
            }
        }
        $this->body = $body;
        $this->bodySize = $announced ?? strlen($body);
        $this->parts = $parts;
        $this->malformed = $malformed;
        register_shutdown_function(static function () use ($parts): void {
            foreach ($parts as $part) {
                $part->discard();
            }
        });
    }

    /** Reads the request, unless larger than $bodyLimit bytes, and appends it to the request log. */
    public static function capture(DataDir $data, int $bodyLimit): self
    {
        $request = new self($data, $bodyLimit);
        (new RequestLog($data))->append($request->logRecord());
        return $request;
    }

    public function field(string $name): ?string
    {
        return $this->fields[$name] ?? null;
    }

    /** The first file part of that name. */
    public function file(string $name): ?Part
    {
        foreach ($this->parts as $part) {
            if ($part->name === $name && $part->isFile()) {
                return $part;
            }
        }
        return null;
    }

    /**
     * The origin that this request reached, for URLs that lead back to this server. Devices take
     * only http URLs for downloads, so where this server also answers over TLS,
     * QTR5800_DOWNLOAD_ORIGIN names its plain http origin ("http://host:port").
     */
    public function origin(): string
    {
        $configured = (string) getenv('QTR5800_DOWNLOAD_ORIGIN');
        if ($configured !== '') {
            return rtrim($configured, '/');
        }
        $host = $_SERVER['HTTP_HOST'] ?? '';
        if (preg_match('/^[A-Za-z0-9.-]+(:\d{1,5})?$|^\[[0-9A-Fa-f:.]+\](:\d{1,5})?$/', $host) !== 1) {
            $host = ($_SERVER['SERVER_NAME'] ?? 'localhost') . ':' . ($_SERVER['SERVER_PORT'] ?? '80');
        }
        return 'http://' . $host;
    }

    /**
     * What the request log keeps: the body with its secrets hidden, cut to its first kilobytes,
     * with the size of the body as received and the digest of the body as logged before the cut.
     */
    public function logRecord(): array
    {
        $body = SecretFields::hideInForm($this->body);
        return [
            'method' => $this->method,
            'path' => $this->path,
            'query' => $this->query,
            'user_agent' => $this->userAgent,
            'cookie' => SecretFields::hideInCookie($this->cookie),
            'content_type' => $this->contentType,
            'body' => substr($body, 0, self::LOGGED_BODY),
            'body_size' => $this->bodySize,
            'body_sha256' => $body === '' ? null : hash('sha256', $body),
            'parts' => array_map(static fn(Part $part): array => $part->logRecord(), $this->parts),
        ];
    }

    /**
     * The first occurrence of a name wins, so a password holding "&serial=…" cannot replace a
     * field that came before it.
     *
     * @return array<string, string>
     */
    private static function splitForm(string $body): array
    {
        $fields = [];
        if ($body === '') {
            return $fields;
        }
        foreach (explode('&', $body) as $piece) {
            [$name, $value] = array_pad(explode('=', $piece, 2), 2, '');
            $fields[$name] ??= $value;
        }
        return $fields;
    }

    /** @return list<Part> */
    private static function readMultipart(string $contentType, DataDir $data): array
    {
        if (ini_get('enable_post_data_reading')) {
            return self::partsParsedByPhp();
        }
        if (preg_match('/;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i', $contentType, $match) !== 1) {
            throw new MalformedBody('no boundary');
        }
        $input = fopen('php://input', 'rb');
        try {
            return (new MultipartReader($input, ($match[1] ?? '') !== '' ? $match[1] : $match[2], $data->folder('tmp')))
                ->read();
        } finally {
            fclose($input);
        }
    }

    /**
     * Where PHP has consumed the body already (a default php.ini), its $_FILES and $_POST are
     * all there is; the order of the parts in the body is lost.
     *
     * @return list<Part>
     */
    private static function partsParsedByPhp(): array
    {
        $parts = [];
        foreach ($_FILES as $name => $file) {
            if (is_string($file['name']) && $file['error'] === UPLOAD_ERR_OK) {
                $parts[] = new Part((string) $name, $file['name'], (int) $file['size'], null, $file['tmp_name'], true);
            }
        }
        foreach ($_POST as $name => $value) {
            if (is_string($value)) {
                $parts[] = new Part((string) $name, null, strlen($value), $value, null);
            }
        }
        return $parts;
    }
}
