<?php

declare(strict_types=1);

namespace Qtr5800;

/** Those who log in with a name and a password: devices, operators. */
interface PasswordCheck
{
    /** What the name stands for when name and password match (a device's state), else null. */
    public function authenticate(string $name, string $password): ?string;
}
