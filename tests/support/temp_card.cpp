/*
 * Enters the card folder on construction and leaves it before the CardFolder base is destroyed.
 */
#include "temp_card.h"

#include <QDir>

TempCard::TempCard()
    : m_previousDir(QDir::currentPath())
{
    QDir::setCurrent(Root());
}

TempCard::~TempCard()
{
    QDir::setCurrent(m_previousDir);
}
