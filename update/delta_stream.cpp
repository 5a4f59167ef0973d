/*
 * Finds which stretches of an old file reappear in a new one by decoding a librsync delta byte by
 * byte. Take keeps all its state in members, so Read may be given the stream in pieces cut
 * anywhere. Command starts an instruction, Expect sets up its parameters, and ParameterRead acts
 * once the last one is in. A failure is final: later calls of Read take nothing and return false.
 */
#include "update/delta_stream.h"

#include <librsync.h>

#include <utility>

namespace {

// librsync's delta commands (its prototab): literals of 1 to 64 bytes, then
// literals with a length of 1, 2, 4 or 8 bytes, then copies with a position
// and a length of 1, 2, 4 or 8 bytes each, all big-endian.
constexpr unsigned char kEnd = 0x00;
constexpr unsigned char kLastShortLiteral = 0x40;
constexpr unsigned char kFirstLiteralN = 0x41;
constexpr unsigned char kFirstCopy = 0x45;
constexpr unsigned char kLastCopy = 0x54;
constexpr int kParameterBytes[] = {1, 2, 4, 8};

} // namespace

DeltaStreamReader::DeltaStreamReader(qint64 oldBase, std::function<void(const Copy&)> onCopy)
    : m_onCopy(std::move(onCopy))
    , m_oldOffset(oldBase)
{
}

bool DeltaStreamReader::Read(const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size && !m_failed; ++i)
        Take(data[i]);
    return !m_failed;
}

void DeltaStreamReader::Take(unsigned char byte)
{
    // The counters tell what a byte is: magic number first, then literal data or part of a
    // parameter, and a new command only when all are at zero.
    if (m_magicLeft > 0) {
        m_magic = (m_magic << 8) | byte;
        if (--m_magicLeft == 0 && m_magic != RS_DELTA_MAGIC)
            m_failed = true;
        return;
    }
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    if (m_parameterLeft > 0) {
        m_parameter = (m_parameter << 8) | byte;
        if (--m_parameterLeft == 0)
            ParameterRead();
        return;
    }
    Command(byte);
}

void DeltaStreamReader::Command(unsigned char op)
{
    m_parameters.clear();
    // The end command must be the last byte; anything after it fails the stream.
    if (m_ended) {
        m_failed = true;
    } else if (op == kEnd) {
        m_ended = true;
    } else if (op <= kLastShortLiteral) {
        m_skip = op;
        m_oldOffset += op;
    } else if (op < kFirstCopy) {
        Expect({kParameterBytes[op - kFirstLiteralN]}, Kind::Literal);
    } else if (op <= kLastCopy) {
        // Four position sizes times four length sizes: 0x4B gives k = 6, so 2 bytes of position (6
        // / 4 = 1) and 4 of length (6 % 4 = 2).
        const int k = op - kFirstCopy;
        Expect({kParameterBytes[k / 4], kParameterBytes[k % 4]}, Kind::Copy);
    } else {
        m_failed = true;
    }
}

void DeltaStreamReader::Expect(std::vector<int> sizes, Kind kind)
{
    m_sizes = std::move(sizes);
    m_kind = kind;
    m_parameterLeft = m_sizes[0];
    m_parameter = 0;
}

void DeltaStreamReader::ParameterRead()
{
    m_parameters.push_back(m_parameter);
    if (m_parameters.size() < m_sizes.size()) {
        m_parameterLeft = m_sizes[m_parameters.size()];
        m_parameter = 0;
        return;
    }
    // A literal has only a length; a copy has its position first. The limit below keeps both
    // within qint64 for the casts.
    const quint64 length = m_kind == Kind::Literal ? m_parameters[0] : m_parameters[1];
    // Lengths beyond any file are no stream of librsync's.
    if (length > quint64(1) << 62 || (m_kind == Kind::Copy && m_parameters[0] > quint64(1) << 62)) {
        m_failed = true;
        return;
    }
    if (m_kind == Kind::Literal) {
        m_skip = length;
    } else {
        m_onCopy({qint64(m_parameters[0]), qint64(length), m_oldOffset});
    }
    // Literals count too, being old bytes. This comes after the callback, which needs the offset
    // where the copy starts.
    m_oldOffset += qint64(length);
}
