#pragma once
// Every window of the program opens in the middle of the screen, dialogs too (not over the
// main window wherever it was moved).
class QWidget;

void centreOnScreen(QWidget& window);
