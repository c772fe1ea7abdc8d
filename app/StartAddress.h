#pragma once
// The address the window is started with (what the desktop passes for an ftp:// link) fills
// quick connect; nothing connects before the user confirms it.
#include <QString>

class TForm1;
class TForm2;

void openStartAddress(TForm1& window, TForm2& quickConnect, const QString& address);
