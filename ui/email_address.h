#pragma once

#include <QString>

// Whether text can be an e-mail address: something before an "@", and after
// the last "@" a domain with a dot inside it. Only what a typing slip
// breaks is checked; the server's e-mail proves the rest.
bool LooksLikeEmailAddress(const QString& text);
