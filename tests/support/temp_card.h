#pragma once

#include "card_folder.h"

#include <QString>

// A temporary card folder that is the process's working directory
// (the card root) for the object's life.
class TempCard : public CardFolder {
public:
    TempCard();
    ~TempCard();

private:
    QString m_previousDir;
};
