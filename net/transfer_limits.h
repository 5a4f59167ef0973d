#pragma once

// Limits that keep a dead connection from freezing a task forever: a
// transfer that cannot connect, or that moves fewer than lowSpeedBytes per
// second for lowSpeedSeconds, fails like any other transfer. The environment
// variables QTR5800_CONNECT_SECONDS and QTR5800_STALL_SECONDS, read once,
// override the defaults.
struct TransferLimits {
    long connectTimeoutMs = 30000;
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
};

TransferLimits GetTransferLimits();
void SetTransferLimits(const TransferLimits& limits);
