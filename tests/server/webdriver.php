<?php

declare(strict_types=1);

/**
 * A browser session through its WebDriver (chromedriver), spoken to over HTTP with PHP's own
 * streams: just the commands that the page's test needs.
 */
final class WebDriver
{
    private const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
    private string $session;

    /**
     * Starts headless Chromium. $language is what its Accept-Language asks for; $trustedKey the
     * base64 SHA-256 of a server key whose certificate it takes (the test CA's), or null.
     */
    public function __construct(private readonly string $driver, string $profile, string $language, ?string $trustedKey)
    {
        $args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', "--user-data-dir=$profile",
            '--window-size=1500,1900',
            "--lang=$language"];
        // Chromium's sandbox refuses to run as root.
        if (posix_geteuid() === 0) {
            $args[] = '--no-sandbox';
        }
        if ($trustedKey !== null) {
            $args[] = "--ignore-certificate-errors-spki-list=$trustedKey";
        }
        $answer = $this->call('POST', '/session', ['capabilities' => ['alwaysMatch' => ['browserName' => 'chrome',
            'goog:chromeOptions' => ['binary' => '/usr/bin/chromium', 'args' => $args,
                'prefs' => ['intl.accept_languages' => $language]]]]]);
        $this->session = $answer['value']['sessionId'] ?? throw new RuntimeException('no browser session: ' . json_encode($answer));
    }

    public function quit(): void
    {
        $this->call('DELETE', "/session/$this->session");
    }

    public function open(string $url): void
    {
        $this->command('POST', 'url', ['url' => $url]);
    }

    public function source(): string
    {
        return (string) $this->command('GET', 'source');
    }

    /**
     * The page's source once it holds $text (a click's form may still be on its way); the source
     * as it is after some seconds without it.
     */
    public function sourceWith(string $text): string
    {
        for ($try = 0; $try < 50; $try++) {
            $source = $this->source();
            if (str_contains($source, $text)) {
                return $source;
            }
            usleep(100000);
        }
        return $source;
    }

    public function url(): string
    {
        return (string) $this->command('GET', 'url');
    }

    /** The first element that the CSS selector finds, or null. */
    public function find(string $selector): ?string
    {
        $answer = $this->call('POST', "/session/$this->session/element", ['using' => 'css selector', 'value' => $selector]);
        return $answer['value'][self::ELEMENT] ?? null;
    }

    public function type(string $selector, string $text): void
    {
        $element = $this->find($selector) ?? throw new RuntimeException("no $selector");
        $this->command('POST', "element/$element/clear", []);
        $this->command('POST', "element/$element/value", ['text' => $text]);
    }

    public function click(string $selector): void
    {
        $element = $this->find($selector) ?? throw new RuntimeException("no $selector");
        $this->command('POST', "element/$element/click", []);
    }

    public function attribute(string $selector, string $name): ?string
    {
        $element = $this->find($selector) ?? throw new RuntimeException("no $selector");
        return $this->command('GET', "element/$element/attribute/$name");
    }

    /** @return list<array<string, mixed>> every cookie of the page's site, HttpOnly ones too */
    public function cookies(): array
    {
        return $this->command('GET', 'cookie');
    }

    /** The whole page as a PNG. */
    public function screenshot(): string
    {
        return base64_decode((string) $this->command('GET', 'screenshot'), true);
    }

    private function command(string $method, string $path, ?array $body = null): mixed
    {
        $answer = $this->call($method, "/session/$this->session/$path", $body);
        if (isset($answer['value']['error'])) {
            throw new RuntimeException("$path: " . $answer['value']['error'] . ': ' . ($answer['value']['message'] ?? ''));
        }
        return $answer['value'] ?? null;
    }

    /**
     * One command. By socket: the driver leaves its connections open, and PHP's HTTP streams read
     * an answer to the connection's end, so the answer is read by its Content-Length.
     */
    private function call(string $method, string $path, ?array $body = null): array
    {
        $url = parse_url($this->driver);
        $socket = fsockopen($url['host'], $url['port'], $code, $message, 10);
        if ($socket === false) {
            throw new RuntimeException("no driver at $this->driver: $message");
        }
        stream_set_timeout($socket, 120);
        $content = match (true) {
            $body === null => '',
            $body === [] => '{}',
            default => json_encode($body, JSON_UNESCAPED_SLASHES),
        };
        fwrite($socket, "$method $path HTTP/1.1\r\nHost: {$url['host']}:{$url['port']}\r\n"
            . "Content-Type: application/json\r\nContent-Length: " . strlen($content) . "\r\nConnection: close\r\n\r\n$content");
        $head = '';
        while (!str_contains($head, "\r\n\r\n") && ($line = fgets($socket)) !== false) {
            $head .= $line;
        }
        $length = preg_match('/^Content-Length:\s*(\d+)/mi', $head, $match) === 1 ? (int) $match[1] : 0;
        $text = $length > 0 ? stream_get_contents($socket, $length) : '';
        fclose($socket);
        return (array) json_decode((string) $text, true);
    }
}
