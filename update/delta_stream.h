#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <vector>

// Reads the delta stream that librsync makes of an old file against a new
// file's signature. A copy command says that the old file's next bytes equal
// the new file's bytes from a position on; a literal is old bytes that the new
// file lacks, skipped.
class DeltaStreamReader {
public:
    // A copy: the new file's [newOffset, newOffset + length) are the old
    // file's bytes from oldOffset on.
    struct Copy {
        qint64 newOffset = 0;
        qint64 length = 0;
        qint64 oldOffset = 0;
    };

    // The stream describes the old file from byte oldBase on; each copy goes
    // to onCopy.
    DeltaStreamReader(qint64 oldBase, std::function<void(const Copy&)> onCopy);

    // False once the stream is not one of librsync's.
    bool Read(const unsigned char* data, std::size_t size);

private:
    enum class Kind { Literal, Copy };

    void Take(unsigned char byte);
    void Command(unsigned char op);
    void Expect(std::vector<int> sizes, Kind kind);
    void ParameterRead();

    std::function<void(const Copy&)> m_onCopy;
    int m_magicLeft = 4;
    quint32 m_magic = 0;
    quint64 m_skip = 0;
    int m_parameterLeft = 0;
    quint64 m_parameter = 0;
    std::vector<int> m_sizes;
    std::vector<quint64> m_parameters;
    Kind m_kind = Kind::Literal;
    qint64 m_oldOffset = 0;
    bool m_ended = false;
    bool m_failed = false;
};
