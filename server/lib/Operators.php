<?php

declare(strict_types=1);

namespace Qtr5800;

use PDO;

/** The operators who may log in to the page, with their password hashes. */
final class Operators implements PasswordCheck
{
    /** What authenticate() answers for an operator whose password matches. */
    public const OPERATOR = 'operator';

    public function __construct(private readonly PDO $db)
    {
    }

    /** A name that the page and the logs can show as it is. */
    public static function isName(string $name): bool
    {
        return preg_match('/^[A-Za-z0-9][A-Za-z0-9._@-]{0,63}$/', $name) === 1;
    }

    /** Adds an operator, or gives a known one a new password. */
    public function add(string $name, string $password): void
    {
        if (!self::isName($name)) {
            throw new \InvalidArgumentException('an operator name is 1 to 64 of A-Z a-z 0-9 . _ @ -, beginning with a letter or digit');
        }
        if ($password === '') {
            throw new \InvalidArgumentException('the password must not be empty');
        }
        $hash = PasswordHash::make($password);
        $this->db->beginTransaction();
        $this->db->prepare('DELETE FROM operators WHERE name = ?')->execute([$name]);
        $this->db->prepare('INSERT INTO operators (name, password_hash, added_at) VALUES (?, ?, ?)')
            ->execute([$name, $hash, time()]);
        $this->db->commit();
    }

    /** False when there is no such operator. */
    public function remove(string $name): bool
    {
        $query = $this->db->prepare('DELETE FROM operators WHERE name = ?');
        $query->execute([$name]);
        return $query->rowCount() > 0;
    }

    public function authenticate(string $name, string $password): ?string
    {
        $query = $this->db->prepare('SELECT password_hash FROM operators WHERE name = ?');
        $query->execute([$name]);
        $hash = $query->fetchColumn();
        $matches = PasswordHash::verify($hash === false ? null : (string) $hash, $password,
            fn(string $new) => $this->db->prepare('UPDATE operators SET password_hash = ? WHERE name = ?')
                ->execute([$new, $name]));
        return $matches ? self::OPERATOR : null;
    }
}
