<?php

declare(strict_types=1);

namespace Qtr5800;

/**
 * How a staged publication reaches the fleet: the share of devices it is offered to, in hundredths
 * of a percent, and the failure threshold that halts it by itself: more than $haltAt (hundredths
 * of a percent) of failed passes among at least $haltAfter devices that reported.
 */
final class RolloutPlan
{
    public function __construct(public readonly int $share, public readonly ?int $haltAt = null,
        public readonly ?int $haltAfter = null)
    {
    }

    /**
     * The plan of `--rollout PERCENT [--halt-at PERCENT --halt-after N]`, from the values given
     * (null: the option was not given); null without --rollout.
     */
    public static function fromOptions(?string $rollout, ?string $haltAt, ?string $haltAfter): ?self
    {
        if ($rollout === null) {
            if ($haltAt !== null || $haltAfter !== null) {
                throw new \InvalidArgumentException('--halt-at and --halt-after go with --rollout');
            }
            return null;
        }
        $share = RolloutShare::parsePercent($rollout)
            ?? throw new \InvalidArgumentException('--rollout takes a percentage from 0 to 100, such as 10 or 0.5');
        if (($haltAt === null) !== ($haltAfter === null)) {
            throw new \InvalidArgumentException('--halt-at and --halt-after go together');
        }
        if ($haltAt === null) {
            return new self($share);
        }
        $threshold = RolloutShare::parsePercent($haltAt);
        if ($threshold === null || $threshold >= RolloutShare::WHOLE) {
            throw new \InvalidArgumentException('--halt-at takes a percentage from 0 to below 100, such as 5');
        }
        if (!ctype_digit($haltAfter) || (int) $haltAfter < 1 || strlen($haltAfter) > 9) {
            throw new \InvalidArgumentException('--halt-after takes a whole number of reports of at least 1');
        }
        return new self($share, $threshold, (int) $haltAfter);
    }
}
