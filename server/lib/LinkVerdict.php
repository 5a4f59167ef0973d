<?php

declare(strict_types=1);

namespace Qtr5800;

/** A link's fate at a cache, as nginx's secure_link tells them apart. */
enum LinkVerdict
{
    /** The token belongs to the path and the expiry, which has not passed. */
    case Valid;
    /** Another path's token, another secret's, a changed expiry, or none (403). */
    case Refused;
    /** A true token whose time is over (410): the device asks for a fresh link. */
    case Expired;
}
