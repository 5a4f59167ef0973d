#include "card/card_space.h"

#include "card/card_root.h"

#include <QDir>

#include <string>
#include <windows.h>

// Windows tells a volume's cluster, the block that every file takes whole,
// only for the volume's root, so the card's folder is first led to its root.
std::optional<CardSpace> CardFreeSpace()
{
    const std::wstring folder = QDir::toNativeSeparators(CardRoot()).toStdWString();
    std::wstring root(folder.size() + 2, L'\0');
    if (!::GetVolumePathNameW(folder.c_str(), root.data(), DWORD(root.size())))
        return std::nullopt;
    root.resize(std::wcslen(root.c_str()));
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)
        || !::GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr))
        return std::nullopt;
    const qint64 blockSize = qint64(sectorsPerCluster) * bytesPerSector;
    if (blockSize <= 0 || total.QuadPart == 0)
        return std::nullopt;
    // What this user may fill, quotas included.
    return CardSpace{blockSize, qint64(available.QuadPart)};
}
