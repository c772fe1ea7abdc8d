/*
 * Keeps a time-stamped log that is written to the text control only while it is visible. add()
 * puts lines in held_ while it is hidden, and showEvent() or text() moves them over in order.
 */
#include "app/MessageLog.h"

#include "app/Display.h"

#include <QCoreApplication>
#include <QTime>

MessageLog::MessageLog(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("MessageLog"));
    setAccessibleName(QCoreApplication::translate("MessageLog", "Журнал сообщений"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(lineLimit);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void MessageLog::add(const std::string& status, platform::Charset charset)
{
    std::string line = status;
    // appendPlainText() starts a new paragraph by itself, so a line end left here would add a
    // blank line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.size() >= 5 && (line.compare(0, 5, "PASS ") == 0 || line.compare(0, 5, "pass ") == 0))
        line = "PASS ****";
    // Stamped on arrival, so a held line keeps the time it came in, not the time it is shown.
    QString stamped = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + displayText(line, charset);
    if (isVisible()) {
        appendPlainText(stamped);
        return;
    }
    held_.append(std::move(stamped));
    if (held_.size() > lineLimit)
        held_.removeFirst();
}

QString MessageLog::text()
{
    showHeld();
    return toPlainText();
}

void MessageLog::showEvent(QShowEvent* event)
{
    showHeld();
    QPlainTextEdit::showEvent(event);
}

void MessageLog::showHeld()
{
    if (held_.isEmpty())
        return;
    appendPlainText(held_.join(QLatin1Char('\n')));
    held_.clear();
}
