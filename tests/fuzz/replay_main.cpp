// Replays stored inputs through a fuzz target without the fuzzing engine, so
// that the normal build runs every seed and every input that once failed.
// Arguments: folders (each file in them, in name order) or files.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that prepare something once.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool Replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::fprintf(stderr, "%s\n", qPrintable(path));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Made absolute first: a target may change the working directory.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (const QString& path : arguments) {
        const QFileInfo argument(path);
        QStringList paths;
        if (argument.isDir()) {
            for (const QString& name : QDir(argument.filePath()).entryList(QDir::Files, QDir::Name))
                paths.append(QDir(argument.filePath()).filePath(name));
        } else if (argument.isFile()) {
            paths.append(argument.filePath());
        } else {
            std::fprintf(stderr, "no such input: %s\n", qPrintable(path));
            return 1;
        }
        for (const QString& path : paths) {
            if (!Replay(path))
                return 1;
            ++replayed;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    // A seed corpus is never empty, so nothing replayed means a wrong path.
    return replayed > 0 ? 0 : 1;
}
