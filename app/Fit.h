#pragma once
// Texts shown whole: the documented sizes were made for a small font, so they are the least a
// window or column gets, and each grows to what its text needs at the desktop's font.
#include <QSize>

#include <initializer_list>

class QAbstractItemView;
class QHeaderView;
class QWidget;

// The window at least documented, and as large as its contents ask.
void growToFit(QWidget& window, QSize documented);

// Every column but stretch as wide as its caption and the rows shown need, never narrower than
// its documented width; stretch takes what is left of the view, or scrolls when its own texts
// need more. Kept so as rows come and go and the view is resized.
void fitColumns(QAbstractItemView& view, QHeaderView& header, std::initializer_list<int> documented, int stretch);

// What the columns need side by side, with the frame and a scroll bar, each also room for the
// text usual in it.
int columnsWidth(const QAbstractItemView& view, const QHeaderView& header,
                 std::initializer_list<const char*> usual = {});

// A box for a number of up to digits digits, at least documented wide.
int numberBoxWidth(const QWidget& box, int digits, int documented);
