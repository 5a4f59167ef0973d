<?php

declare(strict_types=1);

namespace Qtr5800;

final class MalformedBody extends \RuntimeException
{
}
