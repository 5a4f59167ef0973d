#include "temp_card.h"

#include <QDir>

TempCard::TempCard(CardFormat format, qint64 sizeBytes)
    : m_previousDir(QDir::currentPath())
    , m_mount(format, Root(), sizeBytes)
{
    // Entered only after mounting, so that the working directory is the card.
    QDir::setCurrent(Root());
}

TempCard::~TempCard()
{
    // Left before the card is unmounted, which a working directory on it would hold.
    QDir::setCurrent(m_previousDir);
}
