#pragma once

class QApplication;

// A Japanese interface on Windows is drawn in a Japanese Windows font: Yu
// Gothic UI, Meiryo UI or Meiryo, MS UI Gothic, else an installed sans-serif
// font with Japanese glyphs (under Wine, the host's Noto CJK font), at the
// system font's size; the dialog units then follow that font. Windows only:
// elsewhere the desktop's font configuration chooses.
void UseJapaneseWindowsFont(QApplication& application);
