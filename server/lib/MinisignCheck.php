<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * Checks a file's minisign signature (Ed25519, prehashed "ED" or legacy "Ed") against a public
 * key line, as the devices do before they start a new updater.
 */
final class MinisignCheck
{
    private const KEY_BYTES = 2 + 8 + SODIUM_CRYPTO_SIGN_PUBLICKEYBYTES;
    private const SIGNATURE_BYTES = 2 + 8 + SODIUM_CRYPTO_SIGN_BYTES;
    private const CHUNK = 1048576;

    private function __construct()
    {
    }

    /** Why the signature text does not vouch for $file under $publicKeyText, or null when it does. */
    public static function problem(string $publicKeyText, string $signatureText, string $file): ?string
    {
        $key = self::decodeKey($publicKeyText);
        if ($key === null) {
            return 'the public key is not a minisign public key line';
        }
        $lines = preg_split('/\r?\n/', rtrim($signatureText, "\r\n"));
        if (count($lines) !== 4 || !str_starts_with($lines[0], 'untrusted comment: ')
            || !str_starts_with($lines[2], 'trusted comment: ')) {
            return 'the signature file is not a minisign signature';
        }
        $signature = self::decode($lines[1], self::SIGNATURE_BYTES);
        $global = self::decode($lines[3], SODIUM_CRYPTO_SIGN_BYTES);
        $algorithm = substr($signature ?? '', 0, 2);
        if ($signature === null || $global === null || ($algorithm !== 'ED' && $algorithm !== 'Ed')) {
            return 'the signature file is not a minisign signature';
        }
        if (substr($signature, 2, 8) !== $key['id']) {
            return 'the signature was made with another key than the devices trust';
        }
        $bytes = substr($signature, 10);
        $comment = substr($lines[2], strlen('trusted comment: '));
        if (!sodium_crypto_sign_verify_detached($global, $bytes . $comment, $key['key'])) {
            return 'the trusted comment of the signature does not verify';
        }
        $message = $algorithm === 'ED' ? self::blake2b($file) : @file_get_contents($file);
        if ($message === null || $message === false) {
            return "cannot read $file";
        }
        return sodium_crypto_sign_verify_detached($bytes, $message, $key['key'])
            ? null : 'the signature does not match the file';
    }

    /** @return array{id: string, key: string}|null */
    private static function decodeKey(string $text): ?array
    {
        $lines = array_values(array_filter(array_map('trim', preg_split('/\r?\n/', $text)),
            static fn(string $line): bool => $line !== '' && !str_starts_with($line, 'untrusted comment:')));
        $decoded = count($lines) === 1 ? self::decode($lines[0], self::KEY_BYTES) : null;
        if ($decoded === null || !str_starts_with($decoded, 'Ed')) {
            return null;
        }
        return ['id' => substr($decoded, 2, 8), 'key' => substr($decoded, 10)];
    }

    private static function decode(string $base64, int $size): ?string
    {
        try {
            $bytes = sodium_base642bin($base64, SODIUM_BASE64_VARIANT_ORIGINAL);
        } catch (\SodiumException) {
            return null;
        }
        return strlen($bytes) === $size ? $bytes : null;
    }

    private static function blake2b(string $file): ?string
    {
        $input = @fopen($file, 'rb');
        if ($input === false) {
            return null;
        }
        $state = sodium_crypto_generichash_init('', SODIUM_CRYPTO_GENERICHASH_BYTES_MAX);
        while (!feof($input)) {
            $chunk = fread($input, self::CHUNK);
            if ($chunk === false) {
                fclose($input);
                return null;
            }
            sodium_crypto_generichash_update($state, $chunk);
        }
        fclose($input);
        return sodium_crypto_generichash_final($state, SODIUM_CRYPTO_GENERICHASH_BYTES_MAX);
    }
}
