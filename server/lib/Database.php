<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/** Opens the database named by the data folder's DSN and creates the schema on first use. */
final class Database
{
    /** The entries of a file list, in list order. */
    private const LIST_COLUMNS = 'position INTEGER NOT NULL PRIMARY KEY,
            name VARCHAR(255) NOT NULL,
            size BIGINT NOT NULL,
            version VARCHAR(15) NOT NULL,
            versioned SMALLINT NOT NULL,
            md5 CHAR(32) NOT NULL,
            stored VARCHAR(255) NOT NULL';
    /** Files handed out by kind. */
    private const PUBLISHED_COLUMNS = 'kind VARCHAR(16) NOT NULL PRIMARY KEY,
            name VARCHAR(255) NOT NULL,
            version INTEGER NOT NULL,
            stored VARCHAR(255) NOT NULL,
            signature VARCHAR(255)';
    /**
     * SQL that SQLite and PostgreSQL both take, as the DSN may name either; the throttle and the
     * sessions count on their INSERT … ON CONFLICT.
     */
    private const SCHEMA = [
        'CREATE TABLE IF NOT EXISTS devices (
            serial VARCHAR(64) NOT NULL PRIMARY KEY,
            password_hash VARCHAR(255) NOT NULL,
            state VARCHAR(16) NOT NULL
        )',
        'CREATE TABLE IF NOT EXISTS registrations (
            serial VARCHAR(64) NOT NULL,
            name VARCHAR(1000) NOT NULL,
            company VARCHAR(1000) NOT NULL,
            distributor VARCHAR(1000) NOT NULL,
            zip VARCHAR(1000) NOT NULL,
            address1 VARCHAR(1000) NOT NULL,
            address2 VARCHAR(1000) NOT NULL,
            phone VARCHAR(1000) NOT NULL,
            fax VARCHAR(1000) NOT NULL,
            email VARCHAR(1000) NOT NULL,
            lang VARCHAR(16),
            submitted_at VARCHAR(32) NOT NULL
        )',
        'CREATE TABLE IF NOT EXISTS catalogue (' . self::LIST_COLUMNS . ')',
        'CREATE TABLE IF NOT EXISTS published (' . self::PUBLISHED_COLUMNS . ')',
        'CREATE TABLE IF NOT EXISTS content_names (
            stored VARCHAR(255) NOT NULL PRIMARY KEY,
            name VARCHAR(64) NOT NULL
        )',
        'CREATE TABLE IF NOT EXISTS edges (
            position INTEGER NOT NULL PRIMARY KEY,
            url VARCHAR(255) NOT NULL
        )',
        'CREATE TABLE IF NOT EXISTS last_checks (
            serial VARCHAR(64) NOT NULL PRIMARY KEY,
            checked_at VARCHAR(32) NOT NULL
        )',
        'CREATE TABLE IF NOT EXISTS login_attempts (
            serial VARCHAR(64) NOT NULL,
            address VARCHAR(64) NOT NULL,
            attempts BIGINT NOT NULL,
            first_at BIGINT NOT NULL,
            last_at BIGINT NOT NULL,
            PRIMARY KEY (serial, address)
        )',
        'CREATE TABLE IF NOT EXISTS sessions (
            id VARCHAR(256) NOT NULL PRIMARY KEY,
            data TEXT NOT NULL,
            expires_at BIGINT NOT NULL
        )',
        // The list of a staged publication, offered to a share of the fleet beside the catalogue.
        'CREATE TABLE IF NOT EXISTS staged_catalogue (' . self::LIST_COLUMNS . ')',
        // The staged newer updater of a platform, and the signed document of the staged list.
        'CREATE TABLE IF NOT EXISTS staged_published (' . self::PUBLISHED_COLUMNS . ')',
        // Every publication of a list or of a newer updater, with its rollout.
        'CREATE TABLE IF NOT EXISTS releases (
            id BIGINT NOT NULL PRIMARY KEY,
            track VARCHAR(32) NOT NULL,
            label VARCHAR(255) NOT NULL,
            version INTEGER NOT NULL,
            published_at BIGINT NOT NULL,
            state VARCHAR(16) NOT NULL,
            share INTEGER NOT NULL,
            halt_at INTEGER,
            halt_after INTEGER,
            changed_at BIGINT NOT NULL,
            halted_at BIGINT,
            halted_by VARCHAR(64),
            halt_failed INTEGER,
            halt_reports INTEGER
        )',
        // The devices that a publication was offered to, each with the last outcome it reported.
        'CREATE TABLE IF NOT EXISTS release_devices (
            release_id BIGINT NOT NULL,
            serial VARCHAR(64) NOT NULL,
            offered_at BIGINT NOT NULL,
            outcome INTEGER,
            reported_at BIGINT,
            PRIMARY KEY (release_id, serial)
        )',
        // One row per list sent, with how the pass ended when the device said so.
        'CREATE TABLE IF NOT EXISTS passes (
            id VARCHAR(32) NOT NULL PRIMARY KEY,
            serial VARCHAR(64) NOT NULL,
            list_release BIGINT,
            updater_release BIGINT,
            started_at BIGINT NOT NULL,
            outcome INTEGER,
            reported_at BIGINT
        )',
        'CREATE INDEX IF NOT EXISTS passes_started ON passes (started_at)',
        'CREATE TABLE IF NOT EXISTS operators (
            name VARCHAR(64) NOT NULL PRIMARY KEY,
            password_hash VARCHAR(255) NOT NULL,
            added_at BIGINT NOT NULL
        )',
        // Secrets of the server itself (the key of the rollout share), made once.
        'CREATE TABLE IF NOT EXISTS server_keys (
            name VARCHAR(32) NOT NULL PRIMARY KEY,
            value VARCHAR(255) NOT NULL
        )',
    ];

    public static function open(DataDir $data): PDO
    {
        $dsn = $data->dsn();
        // A database server's connection costs a handshake and a server process of its own, more
        // than the rest of most requests, so each PHP worker keeps its connection. One that the
        // server has closed meanwhile (a restart) fails at its first statement and is opened anew.
        $kept = !str_starts_with($dsn, 'sqlite:');
        try {
            return self::connect($dsn, $kept);
        } catch (\PDOException $e) {
            if (!$kept) {
                throw $e;
            }
            return self::connect($dsn, $kept);
        }
    }

    private static function connect(string $dsn, bool $kept): PDO
    {
        $user = getenv('QTR5800_DB_USER');
        $pdo = new PDO($dsn, $user === false ? null : $user, self::password(), [
            PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
            PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
            PDO::ATTR_EMULATE_PREPARES => false,
            PDO::ATTR_TIMEOUT => 10,
            PDO::ATTR_PERSISTENT => $kept,
        ]);
        if ($pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'sqlite') {
            // Readers must not wait for a publish or an upload that writes at the same time.
            $pdo->exec('PRAGMA journal_mode = WAL');
        }
        // One round trip for the whole schema.
        $pdo->exec(implode(";\n", self::SCHEMA));
        return $pdo;
    }

    /** QTR5800_DB_PASSWORD, or the first line of the file that QTR5800_DB_PASSWORD_FILE names. */
    private static function password(): ?string
    {
        $file = (string) getenv('QTR5800_DB_PASSWORD_FILE');
        if ($file === '') {
            $password = getenv('QTR5800_DB_PASSWORD');
            return $password === false ? null : $password;
        }
        $text = @file_get_contents($file);
        if ($text === false) {
            throw new \RuntimeException("cannot read the database password file $file");
        }
        return rtrim(explode("\n", $text, 2)[0], "\r");
    }
}
