#pragma once
// The main window's own layout (size, position, maximized, the splitters, the listing style) is
// kept between runs in a file of its own beside the site list, whose layout it never touches.
#include <filesystem>

class TForm1;

std::filesystem::path windowStateFile();

// Before the window is shown; a missing or unreadable file leaves the window as built, and a
// position on no screen is not used.
void restoreWindowState(TForm1& window);
// A file that cannot be written loses only the layout, never keeps the window open.
void saveWindowState(const TForm1& window);
